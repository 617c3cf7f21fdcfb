// A poller still stuck when the window closes is left behind; built with AddressSanitizer, this
// shows that what it does afterwards touches nothing of the destroyed window.
//
// The poller is held up where the stop flag cannot reach it: a clipboard owner that never
// answers makes it log an error every second, and standard output is a pipe that nobody reads,
// so the log line blocks. The window closes meanwhile; then the pipe is read again, and the
// poller goes on, sees the stop flag and ends.
#include "helpers/other_clipboard_owner.h"
#include "support/app_test_support.h"

#include <QClipboard>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace talmira_test;

namespace {

QStringList threads() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The id of the thread of this process that is inside write(1, ...), system call 1 on x86-64
// and 64 on the 64-bit ARMs; empty when none is.
QString thread_writing_to_stdout() {
    for (const QString &thread : threads()) {
        QFile call("/proc/self/task/" + thread + "/syscall");
        if (!call.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = call.readAll().split(' ');
        if (fields.size() > 1 && (fields[0] == "1" || fields[0] == "64") && fields[1] == "0x1")
            return thread;
    }
    return {};
}

// Standard output becomes a full pipe, so the next write to it blocks until drain() reads it.
// Qt's own messages go to standard error meanwhile, so that the test itself never blocks.
class BlockedStdout {
public:
    BlockedStdout() {
        std::fflush(stdout);
        saved_stdout = ::dup(STDOUT_FILENO);
        int ends[2];
        if (saved_stdout < 0 || ::pipe(ends) != 0)
            qFatal("cannot replace standard output");
        read_end = ends[0];
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const char filler[512] = {};
        while (::write(ends[1], filler, sizeof filler) > 0) {
        }
        if (errno != EAGAIN)
            qFatal("cannot fill the pipe");
        ::fcntl(ends[1], F_SETFL, 0);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::fcntl(read_end, F_SETFL, O_NONBLOCK);
        previous_handler = qInstallMessageHandler(to_stderr);
    }
    ~BlockedStdout() {
        drain();
        ::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        ::close(read_end);
        qInstallMessageHandler(previous_handler);
    }
    // Reads what is there; a blocked writer goes on.
    QByteArray drain() {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(read_end, buffer, sizeof buffer)) > 0)
            read.append(buffer, count);
        return read;
    }

private:
    static void to_stderr(QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    int saved_stdout = -1;
    int read_end = -1;
    QByteArray read;
    QtMessageHandler previous_handler = nullptr;
};

} // namespace

class DetachedPollerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(QDir::setCurrent(work_dir.path()));
        QGuiApplication::clipboard()->clear();
    }

    void poller_left_behind_touches_nothing_of_the_window() {
        QPointer<TextToSpeechApp> app = new TextToSpeechApp;
        QVERIFY(QTest::qWaitForWindowExposed(app));
        std::optional<BlockedStdout> output(std::in_place);
        OtherClipboardOwner owner({{"UTF8_STRING", "never read"}}, 0);
        // A second after the owner's first request goes unanswered, the poller writes its error
        // line, and blocks there.
        QTRY_VERIFY_WITH_TIMEOUT(owner.requests() > 0, 10000);
        QString poller;
        QTRY_VERIFY_WITH_TIMEOUT(!(poller = thread_writing_to_stdout()).isEmpty(), 10000);

        QElapsedTimer closing;
        closing.start();
        app->close();
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        // Detached within the close sequence's bound, not waited for twice.
        QVERIFY2(closing.elapsed() < 1800, qPrintable(QString::number(closing.elapsed())));

        // The poller goes on now, after the window is gone, and ends on the stop flag.
        output->drain();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("/proc/self/task/" + poller), 10000);
        output.reset();
    }

private:
    QTemporaryDir work_dir;
};

// The test's own report goes to standard error: standard output is blocked for a while.
int main(int argc, char **argv) {
    QApplication application(argc, argv);
    DetachedPollerTest test;
    QStringList arguments = QApplication::arguments();
    arguments << "-o"
              << "/dev/stderr,txt";
    return QTest::qExec(&test, arguments);
}
#include "test_detached_poller.moc"
