# The same work as strings.bas and short.bas, for CPython, written as a competent user would:
# the constant text lowercased once, and each short script read and compiled only when its
# file changed (one stat per call, as the library does). "--naive" is the first translation:
# the constant lowercased in the loop and the file read on every call.
# Prints its figures as "name value" lines.
import os
import sys
import time

NAIVE = "--naive" in sys.argv


def strings():
    s = "The quick brown fox jumps over the lazy dog"
    low = s.lower()
    total = 0
    acc = ""
    for i in range(1, 1000001):
        start = i % 30
        part = s[start:start + 5]
        # InStr ignores case.
        total = total + (s.lower() if NAIVE else low).find(part.lower()) + 1 + (i % 7) * 2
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
    # One compiled code object per name, kept with what its file looked like when it was read.
    cache = {}
    result = ""
    for k in range(runs):
        name = "Short%d" % (k % 10)
        path = os.path.join(folder, name + ".py")
        key = name.lower()
        if NAIVE:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            code = cache.get(key)
            if code is None:
                code = cache[key] = compile(text, name, "exec")
        else:
            st = os.stat(path)
            seen = (st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
            kept = cache.get(key)
            if kept is None or kept[0] != seen:
                with open(path, encoding="utf-8") as f:
                    kept = cache[key] = (seen, compile(f.read(), name, "exec"))
            code = kept[1]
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
    strings_result = strings()
    strings_seconds = time.perf_counter() - started
    started = time.perf_counter()
    short_result = short(folder, 10000)
    print("strings_s %.6f\nshort_s %.6f\nresult_strings %s\nresult_short %s" % (
        strings_seconds, time.perf_counter() - started, strings_result, short_result))


main()
