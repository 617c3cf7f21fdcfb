#pragma once
// Another program owning the CLIPBOARD (the clipboard_owner helper), offering each target with
// its bytes and telling which requests it has received, so that a test can wait until the program
// under test has looked at the clipboard instead of sleeping through a few polling periods.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace talmira_test {

using ClipboardOffers = QList<QPair<QString, QByteArray>>;

class OtherClipboardOwner {
public:
    // Returns once the helper owns the clipboard. With answered_requests set, it answers only
    // that many requests and then hangs, as a stuck program does. An offer's target may carry
    // the type and format of its answer ("UTF8_STRING=INTEGER/32"); options are the helper's
    // others ("--formats", "N", "--stall-incr", "--endless-incr").
    explicit OtherClipboardOwner(const ClipboardOffers &offers, int answered_requests = -1,
                                 const QStringList &options = {}) {
        QStringList arguments = options;
        if (answered_requests >= 0)
            arguments << "--stall-after" << QString::number(answered_requests);
        for (qsizetype i = 0; i < offers.size(); ++i) {
            const QString path = dir.filePath(QString::number(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(offers[i].second);
            arguments << offers[i].first + ':' + path;
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TALMIRA_CLIPBOARD_OWNER, arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(output().startsWith("owned\n"), 30000);
    }

    ~OtherClipboardOwner() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        process.waitForFinished(10000);
    }

    // Requests received so far, for `target` or, when it is empty, for anything.
    int requests(const QString &target = {}) {
        int count = 0;
        for (const QByteArray &line : output().split('\n')) {
            if (line.startsWith("request ") && (target.isEmpty() || line.mid(8) == target.toUtf8()))
                ++count;
        }
        return count;
    }

private:
    const QByteArray &output() {
        received += process.readAllStandardOutput();
        return received;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray received;
};

} // namespace talmira_test
