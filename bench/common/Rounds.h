#pragma once
// Rounds of fresh processes, the sides taking turns at going first, and each figure's median
// and spread: a side run in the benchmark's own process, or always first, or compared by its
// best round, pays or gains alone for what the shared machine did at that moment.

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace Rounds {

// What one side printed: one "name value" line per figure (a value that is no number is kept
// as text); an error when it failed.
struct Figures {
    QMap<QByteArray, double> values;
    QMap<QByteArray, QByteArray> texts;
    QString error;
    double Value(const char *name) const { return values.value(QByteArray(name)); }
    QByteArray Text(const char *name) const { return texts.value(QByteArray(name)); }
};

// Runs a side in a process of its own (its peak memory and its cold start are its own), passing
// its standard error through; a side that exits non-zero, or prints no figures, failed.
inline Figures RunSide(const QString &program, const QStringList &arguments)
{
    Figures figures;
    QProcess side;
    side.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    side.start(program, arguments);
    if (!side.waitForFinished(-1) || side.exitStatus() != QProcess::NormalExit) {
        figures.error = program + QStringLiteral(" did not end normally");
        return figures;
    }
    const QByteArray out = side.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray value = line.mid(space + 1).trimmed();
        bool number = false;
        const double figure = value.toDouble(&number);
        if (number)
            figures.values.insert(line.left(space), figure);
        else
            figures.texts.insert(line.left(space), value);
    }
    if (side.exitCode() != 0 || figures.values.isEmpty())
        figures.error = QStringLiteral("%1 ended with %2: %3")
                            .arg(program)
                            .arg(side.exitCode())
                            .arg(QString::fromLocal8Bit(out).trimmed().right(400));
    return figures;
}

struct Side {
    QString name;
    std::function<Figures()> run;
};

// rounds x sides, each side first in turn (round r starts with side r modulo the sides);
// shown is told of each result as it comes. Returned per side, in the sides' order.
inline std::vector<std::vector<Figures>> Run(const std::vector<Side> &sides, int rounds,
                                             const std::function<void(int, const Side &, const Figures &)> &shown)
{
    std::vector<std::vector<Figures>> results(sides.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t side = (round + k) % sides.size();
            results[side].push_back(sides[side].run());
            if (shown)
                shown(round + 1, sides[side], results[side].back());
        }
    return results;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    int rounds = 0; // rounds that did not fail
};

// A figure of the rounds that did not fail, as median and range; derived, when given, makes the
// figure from a round's values (a rate from a count and a time).
inline Spread Of(const std::vector<Figures> &results, const char *name,
                 const std::function<double(const Figures &)> &derived = {})
{
    std::vector<double> values;
    for (const Figures &figures : results)
        if (figures.error.isEmpty())
            values.push_back(derived ? derived(figures) : figures.Value(name));
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    spread.rounds = int(n);
    return spread;
}

// The benchmark's exit status: 1, said on standard error, when any round failed (a side that
// ended badly or did not do all its work), whose figures the medians leave out.
inline int Verdict(int failedRounds)
{
    if (failedRounds == 0)
        return 0;
    std::fprintf(stderr, "%d rounds failed\n", failedRounds);
    return 1;
}

// "median (low-high)".
inline QString Text(const Spread &spread, int decimals = 1)
{
    if (spread.rounds == 0)
        return QStringLiteral("failed");
    return QStringLiteral("%1 (%2-%3)")
        .arg(spread.median, 0, 'f', decimals)
        .arg(spread.low, 0, 'f', decimals)
        .arg(spread.high, 0, 'f', decimals);
}

}
