// Times the pattern filter, TextToSpeechApp::_filter_text, on a text of about 1 MB, as a speak
// request runs it (the pattern compiled afresh each time): the start pattern "(.*)", which keeps
// the whole text, and a capturing pattern whose only match is at the very end, so that all of the
// text is searched.
//   bench_filter write FILE       writes the text, the same every time, as UTF-8 to FILE
//   bench_filter time FILE RUNS   prints "qt <version>", then one line "<start ms> <capture ms>"
//                                 per run
#include "app/text_to_speech_app.h"

#include <QFile>

#include <chrono>
#include <cstdio>

namespace {

const QString START_PATTERN = "(.*)";
const QString CAPTURING_PATTERN = R"(Total: (\d+) EUR)";
const QString LAST_LINE = "Total: 4711 EUR\n";

QString make_text() {
    const QStringList words = {"the",   "clipboard", "reads", "naïve",  "café",  "Straße",
                               "aloud", "Tuesday",   "of",    "window", "Total", "42",
                               "übung", "résumé",    "and",   "speech", "to",    "copied"};
    QString text;
    QString line;
    quint32 state = 1;
    while (text.toUtf8().size() < 1024 * 1024) {
        for (int i = 0; i < 4096; ++i) {
            state = state * 1664525u + 1013904223u;
            line += words[int(state >> 16) % words.size()];
            if (line.size() > 70) {
                text += line + '\n';
                line.clear();
            } else {
                line += ' ';
            }
        }
    }
    return text + LAST_LINE;
}

double time_ms(const QString &pattern, const QString &text, const QString &expected) {
    QString error;
    const auto started = std::chrono::steady_clock::now();
    const std::optional<QString> result = TextToSpeechApp::_filter_text(pattern, text, &error);
    const auto ended = std::chrono::steady_clock::now();
    if (!error.isEmpty() || result != expected) {
        std::fprintf(stderr, "bench_filter: %s gave a wrong result %s\n", qPrintable(pattern),
                     qPrintable(error));
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(ended - started).count();
}

} // namespace

int main(int argc, char *argv[]) {
    const QString command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) {
        QFile file(argv[2]);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_text().toUtf8()) < 0)
            return 1;
        return 0;
    }
    if (command == "time" && argc == 4) {
        QFile file(argv[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString text = QString::fromUtf8(file.readAll());
        std::printf("qt %s\n", qVersion());
        for (int run = 0, runs = QString(argv[3]).toInt(); run < runs; ++run) {
            const double start = time_ms(START_PATTERN, text, text);
            const double capture = time_ms(CAPTURING_PATTERN, text, "4711");
            std::printf("%.3f %.3f\n", start, capture);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: bench_filter write FILE | time FILE RUNS\n");
    return 2;
}
