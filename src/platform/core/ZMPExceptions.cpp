/*
 * Defines the application error and turns exceptions into user text. GetErrorMessage first asks
 * the global hook, then falls back to built-in texts for three codes, and finally formats an
 * application error's three arguments into whichever text was found.
 */
#include "ZMPExceptions.h"
#include "Format.h"

TGetErrorMessageHook GetErrorMessageHook;

EZMPApplicationError::EZMPApplicationError(const QString& className, const QString& methodName, int errorCode,
                                           const Variant& arg1, const Variant& arg2, const Variant& arg3)
    : Exception(QStringLiteral("Class : %1, Method : %2, Error : %3").arg(className, methodName).arg(errorCode)),
      FZMPClassName(className), FZMPMethodName(methodName), FZMPErrorCode(errorCode), FZMPArg1(arg1), FZMPArg2(arg2),
      FZMPArg3(arg3)
{
}

QString GetErrorMessage(const Exception& e)
{
    QString msg;
    // The hook is an empty std::function until the application assigns it, so the test is needed
    // before calling it.
    if (GetErrorMessageHook)
        GetErrorMessageHook(msg, e);
    const auto* app = dynamic_cast<const EZMPApplicationError*>(&e);
    // Built-in texts apply only to application errors for which the hook gave nothing; other
    // exceptions keep the hook's text or stay empty.
    if (msg.isEmpty() && app) {
        switch (app->ZMPErrorCode()) {
        case 100001: msg = QStringLiteral("Une valeur pour le champ '%s' est obligatoire."); break;
        case 100002: msg = QStringLiteral("Une donnée que vous essayez d'ajouter existe déjà."); break;
        case 100003: msg = QStringLiteral("Erreur d'exportation.\rFichier d'exportation manquant."); break;
        default: break;
        }
    }
    // The hook's text is formatted as well, so its directives must fit the error's arguments.
    if (app && !msg.isEmpty()) {
        try {
            msg = Format(msg, {app->ZMPArg1(), app->ZMPArg2(), app->ZMPArg3()});
        } catch (const Exception&) {
            // A text whose directives do not fit the arguments is shown as it stands
            // rather than hiding the original error behind a formatting error.
        }
    }
    return msg;
}
