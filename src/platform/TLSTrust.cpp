/*
 * Reads PEM certificates from SSL_CERT_FILE and from each readable file in the SSL_CERT_DIR
 * folders, then adds them to the default TLS configuration on top of the system's authorities.
 */
#include "platform/TLSTrust.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
QList<QSslCertificate> certificatesIn(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened adds nothing rather than ending the whole call.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}
}

int TLSTrust::AddAuthoritiesFromEnvironment()
{
    QList<QSslCertificate> added;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        added += certificatesIn(file);
    // A certificate already taken, from the file or an earlier folder entry, is counted only once.
    for (const QString &folder : qEnvironmentVariable("SSL_CERT_DIR").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name))
            for (const QSslCertificate &certificate : certificatesIn(entry.absoluteFilePath()))
                if (!added.contains(certificate))
                    added += certificate;
    if (added.isEmpty())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // A list of our own ends Qt's loading of the system's store on demand: it is taken in whole.
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    // A certificate the store already holds is not listed twice, yet it still counts in the
    // returned number.
    for (const QSslCertificate &certificate : configuration.caCertificates() + added)
        if (!trusted.contains(certificate))
            trusted += certificate;
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return int(added.size());
}
