/*
 * Reads and writes component layout streams as 8-bit Latin-1 text. ReadSettingsLines takes the
 * whole device from its start in 1 MiB blocks and splits it into lines, and WriteSettingsText
 * appends bytes at the current position; both raise Exception when the stream fails.
 * MakeLoadSettingComponentError wraps a message in the layout-load error type.
 */
#include "ZMPComponentSettings.h"

#include <QIODevice>

ELoadSettingComponentError MakeLoadSettingComponentError(const QString& message)
{
    return ELoadSettingComponentError(QStringLiteral("ZMP Load component settings error : '%1'").arg(message));
}

QStringList ReadSettingsLines(QIODevice* data)
{
    if (!data->isOpen() || !data->isReadable())
        throw Exception(QStringLiteral("Stream read error"));
    if (!data->seek(0))
        throw Exception(QStringLiteral("Stream read error"));
    QByteArray bytes;
    constexpr qint64 block = 1024 * 1024;
    for (;;) {
        QByteArray chunk = data->read(block);
        if (chunk.isEmpty()) {
            // An empty read before the end of the device is a read failure, not the end of the
            // data.
            if (!data->atEnd())
                throw Exception(QStringLiteral("Stream read error"));
            break;
        }
        bytes += chunk;
    }
    const QString text = QString::fromLatin1(bytes);
    QStringList lines;
    // CR LF, LF or CR end a line; a last line without an end still counts.
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << current;
            current.clear();
            // A CR LF pair ends one line only: the LF is skipped so it does not add an empty line,
            // so "a\r\nb" gives two lines.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

void WriteSettingsText(QIODevice* data, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (data->write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Stream write error"));
}
