// Closing the window: it asks only while speech runs, ends the poller within its bound and
// destroys the application object.
#include "helpers/other_clipboard_owner.h"
#include "support/app_test_support.h"

#include <QClipboard>
#include <QPlainTextEdit>

using namespace talmira_test;

namespace {

// The ids of this process's threads, leaving out Qt's thread-pool workers: Qt keeps those for
// 30 s after their last task (image conversions while a window paints, for one), so whether a
// window adds one depends on what the pool did before.
QSet<QString> threads() {
    QSet<QString> ids;
    for (const QString &id : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name("/proc/self/task/" + id + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            continue;
        ids << id;
    }
    return ids;
}

// Children of this process that have not exited (an exited one stays a zombie until reaped).
int running_children() {
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command in parentheses come the state and the parent's pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toUtf8() && fields[0] != "Z")
            ++count;
    }
    return count;
}

} // namespace

class CloseSequenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    void init() {
        say.emplace();
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    void cleanup() {
        boxes.answer("Confirm Exit", QMessageBox::Yes);
        if (app)
            app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        boxes.answer("Confirm Exit", QMessageBox::No);
        say.reset();
    }

    void closing_without_speech_asks_nothing() {
        start_app();
        const int boxes_before = int(boxes.seen.size());
        QElapsedTimer timer;
        timer.start();
        app->close();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(boxes.seen.size(), boxes_before);
    }

    // Nothing of the program stays behind in the process: the poller thread has ended.
    void closing_ends_the_poller() {
        start_app();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        const QSet<QString> before = threads();
        start_app();
        const QSet<QString> started = threads() - before;
        QVERIFY(!started.isEmpty());
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!threads().intersects(started), 5000);
    }

    void closing_after_speech_ended_by_itself_asks_nothing() {
        start_app();
        copy_with_xclip("short words");
        QTRY_COMPARE_WITH_TIMEOUT(say->calls().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(running_children(), 0, 10000);
        const int boxes_before = int(boxes.seen.size());
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QCOMPARE(boxes.seen.size(), boxes_before);
    }

    // Declining to exit leaves everything running: the speech goes on and the next copy is
    // still picked up.
    void declined_close_keeps_the_poller_running() {
        StandInSay::set_mode("linger");
        start_app();
        copy_with_xclip("long speech");
        QTRY_COMPARE_WITH_TIMEOUT(say->calls().size(), 1, 10000);
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty() && boxes.seen.last().title == "Confirm Exit",
                                 10000);
        QVERIFY(app);
        QVERIFY(app->isVisible());
        QCOMPARE(running_children(), 1);
        copy_with_xclip("copied after no");
        QTRY_COMPARE_WITH_TIMEOUT(widget<QPlainTextEdit>(app, "text_area")->toPlainText(),
                                  QString("copied after no"), 10000);
    }

    // A clipboard owner that hangs or misbehaves may hold the poller in a read; the window still
    // goes at once, and the poller ends with it rather than being left behind.
    void closing_while_a_clipboard_owner_holds_the_poller_data() {
        QTest::addColumn<int>("answered");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("owner never answers") << 0 << QStringList();
        QTest::newRow("a million formats") << -1 << QStringList{"--formats", "1000000"};
        QTest::newRow("an INCR transfer without end") << -1 << QStringList{"--endless-incr"};
        QTest::newRow("an INCR transfer that stalls") << -1 << QStringList{"--stall-incr"};
    }
    void closing_while_a_clipboard_owner_holds_the_poller() {
        QFETCH(int, answered);
        QFETCH(QStringList, options);
        // Qt's own threads are there after a first window.
        start_app();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        const QSet<QString> before = threads();

        start_app();
        const QSet<QString> started = threads() - before;
        OtherClipboardOwner owner({{"UTF8_STRING", "sixteen bytes..."}}, answered, options);
        QTRY_VERIFY_WITH_TIMEOUT(owner.requests() > 0, 20000);
        QElapsedTimer timer;
        timer.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!threads().intersects(started), 5000);
    }

private:
    void start_app() {
        app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
    }

    QTemporaryDir work_dir;
    std::optional<StandInSay> say;
    BoxAnswerer boxes;
    QPointer<TextToSpeechApp> app;
};

QTEST_MAIN(CloseSequenceTest)
#include "test_close_sequence.moc"
