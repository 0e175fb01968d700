#pragma once
// The Swiss Payment Code ("SPC", version "0200") carried by the QR code of the QR-bill:
// the 31 lines built from the payment part's values, and the QR symbol made from them.
#include "platform/core/Currency.h"
#include <QImage>
#include <QString>
#include <QStringList>

enum class TReferenceType { Qrr = 0, Scor = 1 };

// Kind of reference and the reference as printed (with its spaces).
struct TReference {
    TReferenceType FRefType = TReferenceType::Qrr;
    QString FValue;
    static TReference Create(TReferenceType RefType, const QString& Value) { return TReference{RefType, Value}; }
};

// The values of the payment part as the document set them.
struct TSwissPaymentData {
    ::Currency Amount;                 // amount to pay (4 decimals)
    bool PrintAmount = false;          // False: the payer fills the amount in
    QString AccountNumber;             // IBAN or QR-IBAN, usually grouped with spaces
    QString CreditorName;
    QString CreditorAddress;           // line 1: street and number
    QString CreditorCity;              // line 2: postal code and town
    QString CreditorCountryCode;
    QString Currency = QStringLiteral("CHF");
    QString DebtorName;
    QString DebtorAddress;
    QString DebtorCity;
    QString DebtorCountryCode;
    TReference Reference;
    QString Information;               // unstructured message
};

// Text without the characters outside the QR-bill character set (nothing is replaced).
QString FilterQRCharacters(const QString& Text);
// The 31 lines of the payment text, in order.
QStringList SwissPaymentCodeLines(const TSwissPaymentData& Data);
// The lines joined by CR LF, without a final line break.
QString SwissPaymentCodeText(const TSwissPaymentData& Data);
// The QR symbol of the payment text: UTF-8 without byte order mark, level M, quiet zone 0,
// 4 pixels per module, Swiss cross. A text too long for a QR code gives a null image.
QImage GenerateQRCodeImage(const TSwissPaymentData& Data);
