#pragma once
// The application's exception (code + arguments, text looked up when shown), the service's
// refusal with its number, and GetErrorMessage with its hook.
#include "Exception.h"
#include "Variant.h"
#include <functional>

class EZMPApplicationError : public Exception {
public:
    EZMPApplicationError(const QString& className, const QString& methodName, int errorCode,
                         const Variant& arg1 = Variant::Null(), const Variant& arg2 = Variant::Null(),
                         const Variant& arg3 = Variant::Null());
    QString ClassName() const override { return QStringLiteral("EZMPApplicationError"); }

    const QString& ZMPClassName() const { return FZMPClassName; }
    const QString& ZMPMethodName() const { return FZMPMethodName; }
    int ZMPErrorCode() const { return FZMPErrorCode; }
    const Variant& ZMPArg1() const { return FZMPArg1; }
    const Variant& ZMPArg2() const { return FZMPArg2; }
    const Variant& ZMPArg3() const { return FZMPArg3; }

private:
    QString FZMPClassName;
    QString FZMPMethodName;
    int FZMPErrorCode;
    Variant FZMPArg1, FZMPArg2, FZMPArg3;
};

// A refusal of the service: its error number and its text.
class EZMPSqlError : public Exception {
public:
    EZMPSqlError(int nativeError, const QString& errorMessage) : Exception(errorMessage), FNativeError(nativeError) {}
    QString ClassName() const override { return QStringLiteral("EZMPSqlError"); }
    int NativeError() const { return FNativeError; }

private:
    int FNativeError;
};

// Set by the application's error table (app/ZMPErrorMessages); empty until then.
using TGetErrorMessageHook = std::function<void(QString& msg, const Exception& e)>;
extern TGetErrorMessageHook GetErrorMessageHook;

// The user text of an exception: the hook's text, else the built-in texts of 100001..100003,
// with the arguments of an EZMPApplicationError formatted in. Empty when nobody knows the code.
QString GetErrorMessage(const Exception& e);
