#pragma once
// The program writes its log lines to standard output. While a StdoutCapture lives, file
// descriptor 1 of this process is a pipe that the test reads; Qt's own messages go to standard
// error meanwhile, so that what is read is the program's output alone (and the test's own
// failure reports, which QtTest writes there as they happen).
// A pipe rather than a file: a test that limits the size of the files this process writes still
// reads the log.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace talmira_test {

class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_stdout = ::dup(STDOUT_FILENO);
        int ends[2];
        if (saved_stdout < 0 || ::pipe(ends) != 0)
            qFatal("cannot capture standard output");
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        read_end = ends[0];
        previous_handler = qInstallMessageHandler(to_stderr);
    }
    // Hands on what was captured, so that nothing written meanwhile (a test's own failure
    // report among it) is lost.
    ~StdoutCapture() {
        std::fflush(stdout);
        lines();
        ::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        ::close(read_end);
        qInstallMessageHandler(previous_handler);
        std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
        std::fflush(stdout);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Every line written so far.
    QStringList lines() {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(read_end, buffer, sizeof buffer)) > 0)
            captured.append(buffer, count);
        return QString::fromUtf8(captured).split('\n', Qt::SkipEmptyParts);
    }

    // The lines that begin with prefix.
    QStringList lines_starting(const QString &prefix) {
        QStringList matching;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                matching.append(line);
        }
        return matching;
    }

private:
    static void to_stderr(QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }

    int saved_stdout = -1;
    int read_end = -1;
    QByteArray captured;
    QtMessageHandler previous_handler = nullptr;
};

} // namespace talmira_test
