#pragma once

#include <QString>
#include <QStringList>

// One thread's collected messages ("level;Title;Body"), in the order they were added.
class ErrorList {
public:
    explicit ErrorList(const QString &message);

    void AddMessage(const QString &message);
    qint32 GetMaxLevel() const { return pMaxLevel; }
    // The list's own array, not a copy.
    QStringList &GetMessages() { return pMessages; }
    // Throws OutOfBoundsException for an index outside the list.
    QString GetMessage(qint32 index) const;
    // Index of the last message: one less than the number of messages.
    qint32 GetMessageCount() const { return qint32(pMessages.size()) - 1; }
    QString GetMessageBody(qint32 index) const;

    // The level a message's first field gives: its leading number, 0 when it has none.
    static qint32 LevelOf(const QString &message);
    // Its title, the second field.
    static QString TitleOf(const QString &message);
    // Its body: all after the title, so that a ";" in the body's text, or in a value put into
    // it, does not end it.
    static QString BodyOf(const QString &message);

private:
    QStringList pMessages;
    qint32 pMaxLevel = 0;
};
