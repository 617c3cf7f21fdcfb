#include "app/text_to_speech_app.h"

#include <cstdio>

// One line on standard output, written whole and flushed at once so that lines from the two
// threads never interleave and a reader sees each as it happens.
void TextToSpeechApp::_log_line(const QString &line) {
    QString one_line = line;
    one_line.replace('\r', ' ').replace('\n', ' ');
    const QByteArray bytes = one_line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
