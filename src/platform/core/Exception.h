#pragma once
// Root of every exception the program raises, with a message text.
#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    ~Exception() override = default;

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& m) { FMessage = m; FUtf8 = m.toUtf8(); }
    const char* what() const noexcept override { return FUtf8.constData(); }
    // The class name as the message boxes and error texts name it.
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

#define KV_EXCEPTION_CLASS(Name, Base)                                      \
    class Name : public Base {                                              \
    public:                                                                 \
        using Base::Base;                                                   \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    };

// A value that cannot be converted (text to number, text to GUID, ...).
KV_EXCEPTION_CLASS(EConvertError, Exception)
// A Variant used as a type it cannot be read as.
KV_EXCEPTION_CLASS(EVariantError, Exception)
KV_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError)
// Dataset and parameter errors of the data layer.
KV_EXCEPTION_CLASS(EDatabaseError, Exception)
// A silent exception: aborts an operation without any message.
KV_EXCEPTION_CLASS(EAbort, Exception)
// An index or argument out of its range.
KV_EXCEPTION_CLASS(EArgumentError, Exception)
