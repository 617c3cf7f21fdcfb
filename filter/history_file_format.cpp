#include "app/text_to_speech_app.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace {

void append_escaped(QByteArray &out, QChar unit) {
    static const char hex[] = "0123456789abcdef";
    switch (unit.unicode()) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    }
    const char16_t code = unit.unicode();
    if (code >= 0x20 && code < 0x7f) {
        out += char(code);
        return;
    }
    // Everything else as \uXXXX of its UTF-16 units, so characters above U+FFFF become their
    // surrogate pair and the file stays pure ASCII.
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(code >> shift) & 0xf];
}

} // namespace

// One line: ["first", "second"], no final line break, [] when empty.
QByteArray TextToSpeechApp::_format_regex_history(const QStringList &history) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (const QChar unit : history[i])
            append_escaped(out, unit);
        out += '"';
    }
    out += ']';
    return out;
}

// Any valid JSON is read; only an array contributes, and only its strings. Sets *error when the
// data is not UTF-8 or not JSON at all.
QStringList TextToSpeechApp::_parse_regex_history(const QByteArray &data, QString *error) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder.decode(data);
    if (decoder.hasError()) {
        *error = "invalid UTF-8 in the file";
        return {};
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        // Qt refuses a lone string or number at the top, which is valid JSON: read it inside
        // an array to tell such a document from one that is not JSON.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + data + ']');
        if (!(wrapped.isArray() && wrapped.array().size() == 1))
            *error = parse_error.errorString();
        return {};
    }
    QStringList history;
    for (const QJsonValue &entry : document.array()) {
        if (entry.isString())
            history.append(entry.toString());
    }
    if (history.size() > REGEX_HISTORY_LIMIT)
        history = history.mid(history.size() - REGEX_HISTORY_LIMIT);
    return history;
}
