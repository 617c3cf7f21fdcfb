#include "app/text_to_speech_app.h"

// A rate field parses like a whole decimal number: white space around it, a sign directly before
// the digits. The result is written plainly (no sign, no leading zeros), however large it is.
std::optional<QString> TextToSpeechApp::_parse_rate(const QString &rate_text) {
    QString digits = rate_text.trimmed();
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.front() == '-';
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    QString plain;
    for (const QChar digit : digits) {
        if (!digit.isDigit())
            return std::nullopt;
        if (!plain.isEmpty() || digit.digitValue() != 0)
            plain += QChar('0' + digit.digitValue());
    }
    if (plain.isEmpty() || negative)
        return std::nullopt;
    return plain;
}

// The text is one argument after the end of the options, so a text starting with a hyphen is
// spoken rather than read as an option.
QStringList TextToSpeechApp::_say_arguments(const QString &voice, const QString &rate,
                                            const QString &text) {
    QStringList arguments = {"say"};
    if (!voice.isEmpty())
        arguments << "-v" << voice;
    arguments << "-r" << rate << "--" << text;
    return arguments;
}
