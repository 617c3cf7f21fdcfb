// The update check at start-up, against an HTTPS server of the test's own on 127.0.0.1 with
// certificates made at test time: what each answer leads to, what is logged, what is opened.
#include "support/app_test_support.h"
#include "support/stdout_capture.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QThread>

using namespace talmira_test;

namespace {

// Answers every request with one prepared reply. It runs on a thread of its own: the program
// blocks its UI thread, which is also the test's, while it waits for the answer.
class UpdateServer {
public:
    // status is written after "HTTP/1.1 ". The body is sent with a Content-Length equal to its
    // size, after delay_ms milliseconds.
    struct Reply {
        QByteArray status = "200 OK";
        QByteArray body;
        int delay_ms = 0;
        bool silent = false; // reads the request and never answers
    };

    // context moves to the worker thread before the thread starts. From then on, work queued to
    // it, and the QSslServer made with it as parent, live on that thread.
    UpdateServer() {
        context.moveToThread(&thread);
        thread.start();
    }
    // The server is deleted on its own thread before the loop quits. wait then joins the thread.
    ~UpdateServer() {
        stop();
        thread.quit();
        thread.wait();
    }

    // in_thread blocks until the lambda has run, so capturing listening, certificate and key by
    // reference is sound. Clearing heads makes requests() report only this test's requests. listen
    // returns false if the port is taken, and start passes that on.
    bool start(const QSslCertificate &certificate, const QSslKey &key, const Reply &prepared) {
        bool listening = false;
        in_thread([&] {
            reply = prepared;
            heads.clear();
            server = new QSslServer(&context);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate);
            configuration.setPrivateKey(key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            // The connection's context is the server itself, so this lambda runs on the server
            // thread and goes away with the server. The loop takes every pending connection in one
            // signal.
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this] {
                while (QTcpSocket *socket = server->nextPendingConnection())
                    serve(socket);
            });
            listening = server->listen(QHostAddress::LocalHost, TALMIRA_TEST_UPDATE_PORT);
        });
        return listening;
    }

    // Closes the port and every connection.
    void stop() {
        // QTcpServer makes each accepted socket its child, so deleting the server also closes open
        // connections. A second call, from cleanup and then the destructor, deletes a null
        // pointer, which does nothing.
        in_thread([this] {
            delete server;
            server = nullptr;
        });
    }

    // The head of each request received, request line first.
    QList<QByteArray> requests() {
        QList<QByteArray> received;
        // The copy is taken on the server thread, so heads is never read while serve appends to
        // it.
        in_thread([&] { received = heads; });
        return received;
    }

private:
    template <typename Work> void in_thread(Work work) {
        // The caller waits until work has run on the server thread. It must therefore be called
        // from another thread, or it would wait on itself.
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }

    void serve(QTcpSocket *socket) {
        auto read = [this, socket] {
            // The head builds up in a dynamic property across readyRead signals, since a request
            // may arrive in pieces. The answer waits for the blank line that ends the head. The
            // stored head leaves out that blank line.
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            // "answered" keeps each connection to one reply and one recorded head, even if more
            // bytes arrive later.
            socket->setProperty("answered", true);
            heads << head.left(end);
            if (reply.silent)
                return;
            // answer is a copy, so a later start() with another reply does not change answers
            // still pending. The timer's context is the socket, so the answer is dropped if the
            // socket is deleted first. A delay of 0 still answers from the event loop.
            QTimer::singleShot(reply.delay_ms, socket, [socket, answer = reply] {
                socket->write("HTTP/1.1 " + answer.status +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(answer.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + answer.body);
                socket->disconnectFromHost();
            });
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
        // Bytes may already be buffered before the connection above was made, and readyRead would
        // not signal them again, so they are read once directly.
        read();
    }

    QThread thread;
    QObject context;
    QSslServer *server = nullptr;
    Reply reply;
    QList<QByteArray> heads;
};

// Compact output has no white space, which keeps the sizes in padded exact.
QByteArray document(const QJsonObject &members) {
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

// The same document, made `size` bytes long with white space after it.
QByteArray padded(const QByteArray &json, qsizetype size) {
    // Expects size of at least json.size(). For example, 64 * 1024 + 1 gives a body of exactly
    // 65537 bytes, one over the limit the check reads.
    return json + QByteArray(size - json.size(), ' ');
}

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Speech counts as running while any child QProcess of the window is not in NotRunning.
bool speaking(QWidget *app) {
    for (QProcess *process : app->findChildren<QProcess *>()) {
        if (process->state() != QProcess::NotRunning)
            return true;
    }
    return false;
}

// Waits for speech to end before closing. The QPointer turns null only once closing has destroyed
// the window, which the test requires within 10 seconds.
void close_app(QPointer<TextToSpeechApp> &app) {
    QTRY_VERIFY_WITH_TIMEOUT(!speaking(app), 10000);
    app->close();
    QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
}

} // namespace

// Stands in for the web browser: records each address the program asks the desktop to open.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

class UpdateCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Closing one test's window must not end the application, which later tests still use.
        QApplication::setQuitOnLastWindowClosed(false);
        // Each test changes the current directory to a fresh one, and cleanup returns here.
        original_directory = QDir::currentPath();
        QVERIFY(pki.isValid());
        trusted = make_identity("trusted");
        untrusted = make_identity("untrusted");
        QVERIFY(!trusted.certificate.isNull() && !trusted.key.isNull());
        QVERIFY(!untrusted.certificate.isNull() && !untrusted.key.isNull());
        // The fetcher built for the tests trusts the CA in this file alone: the test's "trusted"
        // CA, not "untrusted".
        QFile::remove(TALMIRA_TEST_UPDATE_CA_FILE);
        QVERIFY(QFile::copy(pki.filePath("trusted-ca.crt"), TALMIRA_TEST_UPDATE_CA_FILE));

        // Every address the program might hand on goes to the stand-in browser: the schemes
        // through Qt's handlers, anything else through an xdg-open first on the PATH.
        for (const char *scheme : {"https", "http", "file", "javascript"})
            QDesktopServices::setUrlHandler(scheme, &browser, "open");
        const QString xdg_open = pki.filePath("xdg-open");
        QFile script(xdg_open);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script appends its arguments to xdg-open.log beside itself, the file the tests
        // expect never to exist.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$0.log\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The pki directory goes first on PATH, so this script is found before any other xdg-open.
        qputenv("PATH", (pki.path() + ':' + qgetenv("PATH")).toLocal8Bit());
    }
    void cleanupTestCase() {
        QFile::remove(TALMIRA_TEST_UPDATE_CA_FILE);
        for (const char *scheme : {"https", "http", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() {
        browser.opened.clear();
        QFile::remove(pki.filePath("xdg-open.log"));
        // A fresh current directory per test means files written relative to it, such as the regex
        // history, start out absent.
        work.reset(new QTemporaryDir);
        QVERIFY(work->isValid());
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup() {
        // Stopping here frees the fixed port for the next test's start. A row that starts nothing
        // then meets a closed port.
        server.stop();
        QDir::setCurrent(original_directory);
        work.reset();
    }

    void starts_without_asking_data() {
        QTest::addColumn<QString>("server_kind");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged"); // part of the one log line; empty: nothing logged
        // "answers" serves status and body. The other kinds are "stopped" (no server at all),
        // "untrusted" (a certificate the program must not trust) and "silent" (no answer ever).
        const auto answering = [](const char *name, const QByteArray &status,
                                  const QByteArray &body, const QString &logged) {
            QTest::newRow(name) << "answers" << status << body << logged;
        };
        const QJsonValue page("https://talmira.example/download");
        // Rows with an empty logged column expect no question and no output at all. "1.0" is
        // treated like a document with no version.
        answering("announces 1.0", "200 OK",
                  document({{"latest_version", "1.0"}, {"download_url", page}}), "");
        answering("no latest_version", "200 OK", document({{"download_url", page}}), "");
        // Each empty or falsy latest_version below, null through empty object, is expected to pass
        // silently as well.
        answering("null", "200 OK", document({{"latest_version", QJsonValue::Null}}), "");
        answering("empty string", "200 OK", document({{"latest_version", ""}}), "");
        answering("zero", "200 OK", document({{"latest_version", 0}}), "");
        answering("false", "200 OK", document({{"latest_version", false}}), "");
        answering("empty array", "200 OK", document({{"latest_version", QJsonArray()}}), "");
        answering("empty object", "200 OK", document({{"latest_version", QJsonObject()}}), "");
        // A valid object inside an array is still refused, with a line naming "object".
        answering("an array document", "200 OK", "[" + document({{"latest_version", "2.0"}}) + "]",
                  "object");
        answering("not JSON", "200 OK", "<html>2.0</html>", "JSON");
        answering("invalid UTF-8", "200 OK", "{\"latest_version\": \"2.0\xff\"}", "UTF-8");
        // The check reads at most 64 KiB: a longer body is refused, whatever it announces.
        answering("64 KiB body", "200 OK", padded(document({{"latest_version", "1.0"}}), 64 * 1024),
                  "");
        answering("64 KiB and one byte", "200 OK",
                  padded(document({{"latest_version", "2.0"}}), 64 * 1024 + 1),
                  "the update document is larger than 64 KiB");
        // HTTP errors are logged with the reason phrase, even though the body announces "2.0".
        answering("HTTP 404", "404 Not Found", document({{"latest_version", "2.0"}}), "Not Found");
        answering("HTTP 500", "500 Internal Server Error", document({{"latest_version", "2.0"}}),
                  "Internal Server Error");
        QTest::newRow("closed port")
            << "stopped" << QByteArray() << QByteArray() << "Connection refused";
        QTest::newRow("untrusted certificate")
            << "untrusted" << QByteArray("200 OK") << document({{"latest_version", "2.0"}})
            << "SSL handshake failed";
        // The "within 5 seconds" message and the later 4500 ms lower bound together put the
        // give-up point near 5 seconds.
        QTest::newRow("never answers")
            << "silent" << QByteArray() << QByteArray() << "within 5 seconds";
    }
    void starts_without_asking() {
        QFETCH(QString, server_kind);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        // The untrusted identity is signed by a CA absent from the CA file, so the handshake fails
        // before any request.
        if (server_kind == "answers" || server_kind == "silent")
            QVERIFY(server.start(trusted.certificate, trusted.key,
                                 {status, body, 0, server_kind == "silent"}));
        else if (server_kind == "untrusted")
            QVERIFY(server.start(untrusted.certificate, untrusted.key, {status, body}));
        StandInSay say;
        BoxAnswerer boxes;
        StdoutCapture output;
        QElapsedTimer clock;
        clock.start();
        // Only the constructor is timed, since the check runs inside it and blocks until an
        // answer, an error or the time-out.
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        const qint64 took = clock.elapsed();
        QVERIFY(QTest::qWaitForWindowExposed(app));
        // None of these rows may show a box. If one appears, its title becomes the failure
        // message.
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.value(0).title));

        const QStringList lines = output.lines();
        if (logged.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith("Error checking for updates: "),
                     qPrintable(lines.first()));
            QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        }
        // Every check ends within its time-out; one that meets silence ends by it.
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        if (server_kind == "silent") {
            QVERIFY2(took >= 4500, qPrintable(QString::number(took)));
            // A time-out must be reported as a time-out, not as a cancelled request. A line always
            // exists here because the silent row has a logged part.
            QVERIFY(!lines.first().contains("cancel", Qt::CaseInsensitive));
        }
        if (server_kind == "answers") {
            const QList<QByteArray> requests = server.requests();
            QCOMPARE(requests.size(), 1);
            // Only the request line is compared, up to the first '\r'. It must ask for the path of
            // UPDATE_CHECK_URL, since the server here is not the URL's host.
            QCOMPARE(requests.first().split('\r').first(),
                     "GET " + QUrl(TextToSpeechApp::UPDATE_CHECK_URL).path().toUtf8() +
                         " HTTP/1.1");
        }
        close_app(app);
    }

    void asks_when_another_version_data() {
        QTest::addColumn<QJsonValue>("latest_version");
        QTest::addColumn<QJsonValue>("download_url"); // undefined: not in the document
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QUrl>("opened"); // empty: nothing
        QTest::addColumn<bool>("ends");   // otherwise one log line, and the program runs on
        const QString page = "https://talmira.example/download/talmira-2.0.dmg?from=app";
        // "ends" rows expect the program to close itself after the question, whatever the answer.
        // Yes opens the page only for an https address with a host.
        QTest::newRow("newer, No ends")
            << QJsonValue("2.0") << QJsonValue(page) << "2.0" << false << QUrl() << true;
        QTest::newRow("older, Yes opens and ends")
            << QJsonValue("0.9") << QJsonValue(page) << "0.9" << true << QUrl(page) << true;
        QTest::newRow("a number as version")
            << QJsonValue(2) << QJsonValue(page) << "2" << false << QUrl() << true;
        QTest::newRow("1.0 with a space is another version")
            << QJsonValue("1.0 ") << QJsonValue(page) << "1.0 " << false << QUrl() << true;
        QTest::newRow("No with an unsafe address ends all the same")
            << QJsonValue("2.0") << QJsonValue("file:///etc/passwd") << "2.0" << false << QUrl()
            << true;
        // Answering Yes to an address that is refused opens nothing. The program runs on and logs
        // one line.
        const auto unsafe = [](const char *name, const QJsonValue &download_url) {
            QTest::newRow(name) << QJsonValue("2.0") << download_url << "2.0" << true << QUrl()
                                << false;
        };
        unsafe("Yes, local file", "file:///etc/passwd");
        unsafe("Yes, javascript", "javascript:alert(1)");
        unsafe("Yes, plain http", "http://example.com/talmira");
        unsafe("Yes, relative path", "downloads/talmira.tar.gz");
        unsafe("Yes, https without a host", "https:///talmira.tar.gz");
        unsafe("Yes, a number", 42);
        unsafe("Yes, empty", "");
        unsafe("Yes, missing", QJsonValue::Undefined);
    }
    void asks_when_another_version() {
        QFETCH(QJsonValue, latest_version);
        QFETCH(QJsonValue, download_url);
        QFETCH(QString, shown);
        QFETCH(bool, yes);
        QFETCH(QUrl, opened);
        QFETCH(bool, ends);
        // An undefined download_url leaves the key out entirely, which is a different case from
        // the empty-string row.
        QJsonObject members{{"latest_version", latest_version}};
        if (!download_url.isUndefined())
            members.insert("download_url", download_url);
        const QByteArray body = document(members);
        QVERIFY(server.start(trusted.certificate, trusted.key, {"200 OK", body}));
        StandInSay say;
        BoxAnswerer boxes;
        boxes.answer("Update Available", yes ? QMessageBox::Yes : QMessageBox::No);
        StdoutCapture output;
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        // The box is already seen when the constructor returns, so the question is asked during
        // construction.
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().title, QString("Update Available"));
        QCOMPARE(boxes.seen.first().text,
                 QString("A new version (%1) is available. Would you like to download and "
                         "install it?")
                     .arg(shown));
        QCOMPARE(browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{opened});
        // The address never reached the fallback opener on PATH either.
        QVERIFY(!QFile::exists(pki.filePath("xdg-open.log")));
        if (ends) {
            // Right after construction the window is hidden but not yet destroyed. Deletion
            // follows through the event loop.
            QVERIFY(!app.isNull() && !app->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
            QCOMPARE(output.lines(), QStringList());
            // The close sequence did not run: no history was saved.
            QVERIFY(!QFile::exists(TextToSpeechApp::REGEX_HISTORY_FILE));
            return;
        }
        QVERIFY(QTest::qWaitForWindowExposed(app));
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        // The prefix is 28 characters long, so more than 30 means the line carries at least a
        // short reason after it.
        QVERIFY2(lines.first().startsWith("Error checking for updates: ") &&
                     lines.first().size() > 30,
                 qPrintable(lines.first()));
        close_app(app);
        // A normal close writes the history file. The ending path above must not.
        QVERIFY(QFile::exists(TextToSpeechApp::REGEX_HISTORY_FILE));
    }

    // Work the poller posts during the check waits for the event loop: the text copied before
    // the start appears only after the constructor, which waited for the slow answer, returns.
    void clipboard_text_waits_for_the_check() {
        // The 1000 ms delay holds the constructor. The check below allows 100 ms of timer slack.
        QVERIFY(server.start(trusted.certificate, trusted.key,
                             {"200 OK", document({{"latest_version", "1.0"}}), 1000}));
        StandInSay say;
        BoxAnswerer boxes;
        copy_with_xclip("copied before the start");
        QElapsedTimer clock;
        clock.start();
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        auto *display = widget<QPlainTextEdit>(app, "text_area");
        // Clipboard work queued during the check has not run yet when the constructor returns.
        QCOMPARE(display->toPlainText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(display->toPlainText(), QString("copied before the start"),
                                  10000);
        // The copied text is expected to be spoken exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(say.calls().size(), 1, 10000);
        QVERIFY(boxes.seen.isEmpty());
        close_app(app);
    }

private:
    // A key and a certificate for 127.0.0.1, signed by a CA of the same name made for it.
    Identity make_identity(const QString &name) {
        // Files are named <name>-ca.* and <name>-server.* inside pki, so the two identities never
        // overwrite each other.
        const QString ca = name + "-ca", host = name + "-server";
        QFile extensions(pki.filePath(host + ".ext"));
        if (!extensions.open(QIODevice::WriteOnly))
            return Identity();
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n");
        extensions.close();
        const QStringList ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                    "-nodes"};
        // Three steps, chained so the first failure stops the rest: a self-signed CA allowed to
        // sign certificates, a server key with its request, then the CA signs the request with the
        // extensions. -nodes leaves the keys unencrypted, so QSslKey can read them without a
        // passphrase.
        const bool made = openssl(QStringList{"req", "-x509"} + ec_key +
                                  QStringList{"-keyout", ca + ".key", "-out", ca + ".crt", "-days",
                                              "2", "-subj", "/CN=Talmira test " + ca, "-addext",
                                              "basicConstraints=critical,CA:TRUE", "-addext",
                                              "keyUsage=critical,keyCertSign"}) &&
                          openssl(QStringList{"req"} + ec_key +
                                  QStringList{"-keyout", host + ".key", "-out", host + ".csr",
                                              "-subj", "/CN=127.0.0.1"}) &&
                          openssl({"x509", "-req", "-in", host + ".csr", "-CA", ca + ".crt",
                                   "-CAkey", ca + ".key", "-CAcreateserial", "-days", "2", "-out",
                                   host + ".crt", "-extfile", host + ".ext"});
        if (!made)
            return Identity();
        QFile key(pki.filePath(host + ".key"));
        if (!key.open(QIODevice::ReadOnly))
            return Identity();
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(pki.filePath(host + ".crt"));
        // value(0) gives a null certificate if the file held none, and initTestCase checks for
        // that.
        return {certificates.value(0), QSslKey(key.readAll(), QSsl::Ec)};
    }

    bool openssl(const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(pki.path());
        process.start("openssl", arguments);
        // A run that takes longer than 60 seconds or exits non-zero counts as failed, and its
        // standard error is logged.
        if (process.waitForFinished(60000) && process.exitCode() == 0)
            return true;
        qWarning("openssl %s: %s", qPrintable(arguments.join(' ')),
                 process.readAllStandardError().constData());
        return false;
    }

    // Holds the certificates, keys, CA copies, the xdg-open script and its log for the whole run.
    QTemporaryDir pki;
    Identity trusted;
    Identity untrusted;
    UpdateServer server;
    Browser browser;
    QString original_directory;
    // A pointer, so that init can make a fresh directory for each test and cleanup can remove it
    // after leaving it.
    std::unique_ptr<QTemporaryDir> work;
};

QTEST_MAIN(UpdateCheckTest)
#include "test_update_check.moc"
