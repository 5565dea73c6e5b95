# The same work as strings.bas and short.bas, for CPython. Prints one line per case:
# "<case> <seconds> <result>".
import os
import sys
import time


def strings():
    s = "The quick brown fox jumps over the lazy dog"
    total = 0
    acc = ""
    for i in range(1, 1000001):
        start = i % 30
        part = s[start:start + 5]
        # InStr ignores case.
        total = total + s.lower().find(part.lower()) + 1 + (i % 7) * 2
        acc = acc + part[:1]
        if len(acc) > 1000:
            acc = ""
    return "%d %d" % (total, len(acc))


SHORT = '''
inputData = INPUT
resultData = inputData.split(",")[1].upper() + str(len(inputData))
OUT.append(resultData)
'''


def short(folder, runs):
    # One compiled code object per name, the file read on every call, as the library does.
    cache = {}
    result = ""
    for k in range(runs):
        name = "Short%d" % (k % 10)
        with open(os.path.join(folder, name + ".py"), encoding="utf-8") as f:
            text = f.read()
        code = cache.get(name.lower())
        if code is None:
            code = cache[name.lower()] = compile(text, name, "exec")
        out = []
        exec(code, {"INPUT": (" order,%d,widget " % k).strip(), "OUT": out})
        result = out[-1] if out else ""
    return result


def main():
    folder = sys.argv[1]
    for k in range(10):
        with open(os.path.join(folder, "Short%d.py" % k), "w", encoding="utf-8") as f:
            f.write(SHORT)
    started = time.perf_counter()
    result = strings()
    print("strings %.3f %s" % (time.perf_counter() - started, result))
    started = time.perf_counter()
    result = short(folder, 10000)
    print("short %.3f %s" % (time.perf_counter() - started, result))


main()
