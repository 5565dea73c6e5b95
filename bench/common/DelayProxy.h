#pragma once
// delay_proxy.py in front of a test server, for the benchmarks' runs "through the proxy": both
// sides of a benchmark connect to its port instead of the server's.

#include <QProcess>
#include <QString>
#include <QStringList>

class DelayProxy {
public:
    // Starts the proxy in front of 127.0.0.1:serverPort; Port() is 0 when that failed, and
    // Error() says why.
    DelayProxy(int serverPort, double delayMilliseconds)
    {
        pProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(TB_BENCH_DELAY_PROXY), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--to"), QStringLiteral("127.0.0.1:%1").arg(serverPort),
                        QStringLiteral("--delay-ms"), QString::number(delayMilliseconds)});
        while (!pProcess.canReadLine() && pProcess.waitForReadyRead(30000)) {
        }
        const QByteArray line = pProcess.readLine().trimmed();
        if (line.startsWith("listening "))
            pPort = line.mid(10).toInt();
        else
            pError = QStringLiteral("the delay proxy did not start: ") + QString::fromLocal8Bit(line);
    }
    ~DelayProxy()
    {
        pProcess.kill();
        pProcess.waitForFinished(5000);
    }
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    int Port() const { return pPort; }
    QString Error() const { return pError; }

private:
    QProcess pProcess;
    int pPort = 0;
    QString pError;
};

namespace BenchArguments {

// The number after an option ("--delay-ms 5"), or the fallback when the option is not given.
inline double Number(const QStringList &arguments, const QString &option, double fallback)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toDouble() : fallback;
}

}
