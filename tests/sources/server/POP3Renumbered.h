#pragma once

#include "ScriptedServer.h"

#include <QByteArray>
#include <QList>
#include <functional>

// The dialogue of a run that deletes every message of a 28-message POP3 mailbox, newest first,
// while another client takes message 2 and a message 29 of the same size arrives: the 25th
// deletion (message 4) ends the session with QUIT, and the new session lists m1, m3 and m29
// as 1, 2 and 3. What a careful client must send is fixed by the case; the server answers RETR n
// with the subject of the message that n is in that session.
namespace POP3Renumbered {

enum class Ids {
    None,           // no UIDL: the new list cannot be told from the old one, so handing out ends
    Listed,         // UIDL: m3 is found again as 2, m2 is gone
    FirstMissesM3,  // UIDL, but the first listing leaves out m3: which one it is cannot be told
    SecondMissesM3, // UIDL, but the new session's listing leaves out m3: gone for this run
};

constexpr int kMessages = 28;

inline QByteArray Login(bool uidl)
{
    return QByteArray("S: +OK ready\nC: USER anna\nS: +OK\nC: PASS se;cret\nS: +OK\nC: CAPA\n")
        + (uidl ? "S: +OK\nS: USER\nS: UIDL\nS: .\n" : "S: -ERR\n") + "C: LIST\nS: +OK\n";
}

// How the client takes message subject, numbered number in its session and listed with size
// bytes: a whole message, of that size.
inline QByteArray Fetch(int number, int subject, int size)
{
    return "C: RETR " + QByteArray::number(number) + "\nS: +OK\n"
        + ScriptedServer::POP3Data("Subject: m" + QByteArray::number(subject) + "\r\n\r\n", size);
}
using Fetching = std::function<QByteArray(int number, int subject, int size)>;

// The subject of a message Fetch handed out.
inline int Subject(const QByteArray &message)
{
    return message.mid(10, message.indexOf('\r') - 10).toInt();
}

// Sizes alike where UIDL is used, so nothing but the ids tells the messages apart; without it
// the new message takes the size of the one taken.
inline QByteArray Dialogue(Ids ids, const Fetching &fetch = Fetch)
{
    const bool uidl = ids != Ids::None;
    const auto size = [uidl](int n) { return uidl ? 120 : 100 + (n == 29 ? 2 : n); };
    QByteArray script = Login(uidl);
    for (int n = 1; n <= kMessages; ++n)
        script += "S: " + QByteArray::number(n) + ' ' + QByteArray::number(size(n)) + '\n';
    script += "S: .\n";
    for (int n = kMessages; n >= 4; --n)
        script += fetch(n, n, size(n)) + "C: DELE " + QByteArray::number(n) + "\nS: +OK\n";
    // Deleted messages are left out of a UIDL listing.
    script += "C: UIDL\n";
    if (uidl)
        script += QByteArray("S: +OK\nS: 1 id-1\nS: 2 id-2\n") + (ids == Ids::FirstMissesM3 ? "" : "S: 3 id-3\n") + "S: .\n";
    else
        script += "S: -ERR unknown command\n";
    script += "C: QUIT\nS: +OK\nX:\n";
    script += Login(uidl) + "S: 1 " + QByteArray::number(size(1)) + "\nS: 2 " + QByteArray::number(size(3)) + "\nS: 3 "
        + QByteArray::number(size(29)) + "\nS: .\n";
    if (uidl)
        script += QByteArray("C: UIDL\nS: +OK\nS: 1 id-1\n") + (ids == Ids::SecondMissesM3 ? "" : "S: 2 id-3\n")
            + "S: 3 id-29\nS: .\n";
    if (ids == Ids::Listed)
        script += fetch(2, 3, size(3)) + "C: DELE 2\nS: +OK\n";
    if (uidl)
        script += fetch(1, 1, size(1)) + "C: DELE 1\nS: +OK\n";
    script += "C: QUIT\nS: +OK\nX:\n";
    return script;
}

// The subjects handed out, in order.
inline QList<int> HandedOut(Ids ids)
{
    QList<int> subjects;
    for (int n = kMessages; n >= 4; --n)
        subjects.append(n);
    if (ids == Ids::Listed)
        subjects.append(3);
    if (ids != Ids::None)
        subjects.append(1);
    return subjects;
}

// Messages of the connect's listing not handed out for want of telling which they are.
inline int Left(Ids ids)
{
    return ids == Ids::None ? 3 : ids == Ids::FirstMissesM3 ? 1 : 0;
}

}
