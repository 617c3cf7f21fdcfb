// talmira-update-fetch ADDRESS
// Fetches Talmira's update document with an HTTPS GET and writes its bytes to standard output,
// exit status 0; on failure writes why on one line to standard error, exit status 1.
// Talmira runs it at start-up as a process of its own, so that the TLS stack (about 6 MB of
// libraries and certificates) is loaded, and let go, by a process that ends with the check
// instead of by the program that stays open all day.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#ifdef TALMIRA_UPDATE_CA_FILE
#include <QSslCertificate>
#include <QSslConfiguration>
#endif

#include "update/update_check_limits.h"

#include <cstdio>

namespace {

int fail(const QString &error) {
    std::fputs(qPrintable(error.simplified() + '\n'), stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return fail("usage: talmira-update-fetch ADDRESS");
    const QUrl url(QString::fromUtf8(argv[1]), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty())
        return fail("the update address is not an https web address");
#ifdef TALMIRA_UPDATE_CA_FILE
    // A build for an update server with a CA of its own trusts that CA alone. (Adding it to the
    // system's roots would read and parse them all first: about 140 ms.)
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(TALMIRA_UPDATE_CA_FILE));
    QSslConfiguration::setDefaultConfiguration(configuration);
#endif

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QByteArray body;
    bool timed_out = false;
    bool too_large = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse one may fire a twentieth early or late
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timed_out = true;
        reply->abort();
    });
    deadline.start(UPDATE_CHECK_TIMEOUT_MS);
    // Taken as it arrives, so that a body far above the limit is never held whole.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > UPDATE_DOCUMENT_LIMIT) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &application, &QCoreApplication::quit);
    if (!reply->isFinished())
        application.exec();

    if (timed_out)
        return fail(QString("no answer within %1 seconds").arg(UPDATE_CHECK_TIMEOUT_MS / 1000));
    if (!too_large && reply->error() == QNetworkReply::NoError) {
        body += reply->readAll();
        too_large = body.size() > UPDATE_DOCUMENT_LIMIT;
    }
    if (too_large)
        return fail(
            QString("the update document is larger than %1 KiB").arg(UPDATE_DOCUMENT_LIMIT / 1024));
    if (reply->error() != QNetworkReply::NoError)
        return fail(reply->errorString());
    if (std::fwrite(body.constData(), 1, body.size(), stdout) != std::size_t(body.size()) ||
        std::fflush(stdout) != 0)
        return fail("the update document could not be handed on");
    return 0;
}
