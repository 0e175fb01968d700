#pragma once
// Payment references of the QR-bill (QR reference, ISO 11649 creditor reference with the
// tag KVR) and the IBAN / QR-IBAN checks. Free functions without state.
#include <QString>
#include <cstdint>

// Modulo-10 recursive table: rows 0-9 by digit, row 10 turns the final carry into the check digit.
extern const int Mod10RecursiveTable[11][10];

// Check digit (0-9) of a text of decimal digits. Raises EConvertError on a non-digit.
int Mod10RecursiveCheckDigit(const QString& Digits, int Carry = 0);
// Prefix + Number padded with zeros to 26 digits, followed by the check digit. Nothing is cut.
// Raises EConvertError when the prefix holds a non-digit or the number is negative.
QString BuildQRReference(const QString& Prefix, int64_t Number);
// The same, with a space before every group of five counted from the right ("12 34560 ... 47117").
QString FormatQRReference(const QString& Prefix, int64_t Number);
// Upper-cases a-z and replaces every letter A-Z by 10-35.
QString LettersToDigits(const QString& Text);
// ISO 7064 MOD 97-10 check digits "02".."98" of Body followed by Prefix ("RF" or a country code).
// Raises EConvertError when the text holds anything but letters and digits.
QString Mod97CheckDigits(const QString& Prefix, const QString& Body);
// "RF" + check digits + "KVR" + Number.
QString BuildCreditorReference(const QString& Number);
// The creditor reference in groups of four ("RF18 KVR4 711").
QString FormatCreditorReference(const QString& Number);
// Spaces ignored; at least 5 characters, only letters and digits, check digits correct.
bool IsValidIBAN(const QString& Text);
// A valid IBAN whose characters 5 to 9 (the institution id) read 30000..31999.
bool IsQRIBAN(const QString& Text);
