#pragma once
// TZMPVCard: one vCard 2.1 card in memory, read from and written to text.
//
// Written: UTF-8 without byte order mark, CR LF after every line. Read: UTF-8 or UTF-16 by
// their byte order mark; without one, UTF-8 when the bytes are valid UTF-8 (which is what
// this program writes), else the workstation's ANSI code page (Windows-1252).
#include "masterdata/ZMPVCardType.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// A vCard file that cannot be opened, created, read or written.
KV_EXCEPTION_CLASS(EVCardFileError, Exception)

class TZMPVCard : public TmsPersistent {
public:
    TZMPVCard() = default;

    const TmsIdentification& Identification() const { return FIdentification; }
    TmsIdentification& Identification() { return FIdentification; }
    void SetIdentification(const TmsIdentification& value) { FIdentification.Assign(value); }
    const TmsDeliveryInfo& DeliveryInfo() const { return FDeliveryInfo; }
    TmsDeliveryInfo& DeliveryInfo() { return FDeliveryInfo; }
    void SetDeliveryInfo(const TmsDeliveryInfo& value) { FDeliveryInfo.Assign(value); }
    const TmsTelecomInfo& TelecomInfo() const { return FTelecomInfo; }
    TmsTelecomInfo& TelecomInfo() { return FTelecomInfo; }
    void SetTelecomInfo(const TmsTelecomInfo& value) { FTelecomInfo.Assign(value); }
    const TmsBusinessInfo& BusinessInfo() const { return FBusinessInfo; }
    TmsBusinessInfo& BusinessInfo() { return FBusinessInfo; }
    void SetBusinessInfo(const TmsBusinessInfo& value) { FBusinessInfo.Assign(value); }
    const TmsExplanatoryInfo& ExplanatoryInfo() const { return FExplanatoryInfo; }
    TmsExplanatoryInfo& ExplanatoryInfo() { return FExplanatoryInfo; }
    void SetExplanatoryInfo(const TmsExplanatoryInfo& value) { FExplanatoryInfo.Assign(value); }

    void Clear();
    void Assign(const TmsPersistent& Source) override;
    QString ClassName() const override { return QStringLiteral("TZMPVCard"); }

    // The card's lines, in file order.
    QStringList Lines() const;
    // Writes at the stream's current position. EVCardFileError when the stream refuses.
    void SaveToStream(QIODevice& Stream) const;
    // Reads the whole stream from its start and fills the records from it.
    void LoadFromStream(QIODevice& Stream);
    void SaveToFile(const QString& FileName) const;
    void LoadFromFile(const QString& FileName);
    // Fills the records from text lines (consumed).
    void LoadFromStrings(QStringList& Strings);

private:
    TmsIdentification FIdentification;
    TmsDeliveryInfo FDeliveryInfo;
    TmsTelecomInfo FTelecomInfo;
    TmsBusinessInfo FBusinessInfo;
    TmsExplanatoryInfo FExplanatoryInfo;
};

// The text of a vCard file's bytes, decoded as said above.
QString DecodeVCardBytes(const QByteArray& Bytes);
// Bytes of the workstation's ANSI code page (Windows-1252) to text.
QString AnsiCodePageToUnicode(const QByteArray& Bytes);
// Text split at CR LF, CR or LF (no empty last line for a final line break).
QStringList SplitVCardLines(const QString& Text);
