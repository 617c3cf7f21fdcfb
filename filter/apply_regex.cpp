#include "app/text_to_speech_app.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

// The first match anywhere in the text; group 1 when the pattern has groups (absent when that
// group took no part in the match), otherwise the whole match. An empty pattern passes the text.
std::optional<QString> TextToSpeechApp::_filter_text(const QString &pattern, const QString &text,
                                                     QString *error) {
    if (pattern.isEmpty())
        return text;
    const QRegularExpression expression(pattern,
                                        QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) {
        *error = QString("%1 at position %2")
                     .arg(expression.errorString())
                     .arg(expression.patternErrorOffset());
        return QString();
    }
    const QRegularExpressionMatch match = expression.match(text);
    // The engine gives up on a pattern that backtracks without end; that is not "no match".
    if (!match.isValid()) {
        *error = "matching was abandoned because the pattern backtracks too much on this text";
        return QString();
    }
    if (!match.hasMatch())
        return QString();
    if (expression.captureCount() == 0)
        return match.captured(0);
    if (!match.hasCaptured(1))
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> TextToSpeechApp::_apply_regex(const QString &text) {
    QString error;
    const std::optional<QString> result = _filter_text(regex_entry->text(), text, &error);
    if (!error.isEmpty()) {
        _queue_box([this, error] {
            QMessageBox::critical(this, "Regex Error", "Invalid regular expression: " + error);
        });
    }
    return result;
}
