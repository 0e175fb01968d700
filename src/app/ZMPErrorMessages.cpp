/*
 * Maps exceptions to the application's French messages, using one static table for the error
 * numbers the service reports through EZMPSqlError and one for the program's own
 * EZMPApplicationError codes. GetApplicationErrorMessage picks the table by the exception's
 * dynamic type and looks the number up. InstallApplicationErrorMessages makes it the
 * GetErrorMessageHook, and RemoveApplicationErrorMessages clears that hook again. Both tables are
 * read-only once built.
 */
#include "app/ZMPErrorMessages.h"
#include "platform/core/ZMPExceptions.h"
#include <QHash>

namespace {
// Texts of the service's refusals, by error number.
const QHash<int, QString>& SqlErrorTexts()
{
    // As a function-local static, the table is built on the first lookup rather than at program
    // start, and its initialisation happens once even if two threads ask at the same time. Keys
    // are the service's native error numbers as carried by EZMPSqlError::NativeError; a \r inside
    // a text marks a line break in the shown message.
    static const QHash<int, QString> texts = {
        {547, QStringLiteral("Cette donnée ne peut pas être supprimée parce qu'elle est déjà utilisée")},
        {2601, QStringLiteral("Une donnée que vous essayez d'ajouter existe déjà.")},
        {15151, QStringLiteral("Ancien mot de passe invalide.")},
        {50001, QStringLiteral("La hiérarchie n'est pas valide.")},
        {50101, QStringLiteral("Le tarif horaire ne peut pas être déterminé pour cette activité.\rVérifiez les tarifs du mandat, du type d'activité ou du collaborateur.")},
        {50102, QStringLiteral("Au moins une activité ne peut pas être modifiée parce qu'elle est facturée, bloquée ou en dehors des dates autorisées par le mandat.")},
        {50103, QStringLiteral("Le collaborateur doit être un manager dans cette société parce qu'il est responsable d'au moins un mandat.")},
        {50104, QStringLiteral("Un compte avec des écritures ne peut pas être annulé.")},
        {50105, QStringLiteral("Un mandat avec des activités ne peut pas être annulé.")},
        {50106, QStringLiteral("Le compte ne peut pas être modifié parce que l'écriture est déjà lettrée ou son type est \"facture\".\rSupprimez l'écriture et insérez-en une nouvelle.")},
        {50107, QStringLiteral("Le changement de signe du montant d'une écriture lettrée n'est pas autorisé.\rSupprimez l'écriture et insérez-en une nouvelle.")},
        {50108, QStringLiteral("Au moins une activité ne peut pas être dupliquée parce qu'elle est en dehors des dates autorisées par le mandat.")},
        {50109, QStringLiteral("Aucune facture trouvée pour ce paiement")},
    };
    // Returned by const reference, so callers read values out and the table itself is never
    // changed.
    return texts;
}

// Texts of the program's own rules, by error code.
const QHash<int, QString>& ApplicationErrorTexts()
{
    // Keys live in a table separate from the service numbers, so the same text can appear in both,
    // as for 15151 and 500006 or 547 and 500051. Codes 500001 to 500063 cover the program's
    // checks, 501001 to 501003 the cloud connection service, and 509001 a form with errors. Gaps
    // such as 500016 or 500033 have no text. Entry order inside the initialiser does not matter to
    // the QHash, so 500063 listed after 509001 is found like any other.
    static const QHash<int, QString> texts = {
        {500001, QStringLiteral("Accès refusé.")},
        {500002, QStringLiteral("Nom du server ou de la base de données invalide ou serveur non disponible.")},
        {500003, QStringLiteral("Version du programme incompatible avec votre base de données.\rVous devez mettre à jour votre logiciel Kavoro.\r\rVersion du programme : %s\rVersion de la base de données : %s")},
        {500004, QStringLiteral("Utilisateur '%s' non défini, annulé ou ne disposant pas d'un accès à cette application.")},
        {500005, QStringLiteral("Utilisateur ou mot de passe invalide.")},
        {500006, QStringLiteral("Ancien mot de passe invalide.")},
        {500007, QStringLiteral("Le nouveau mot de passe et sa confirmation sont différents.")},
        {500008, QStringLiteral("Le mot de passe doit comprendre au moins une majuscule, une minuscule, un chiffre et au minimum %s caractère(s)")},
        {500009, QStringLiteral("Le tarif horaire ne peut pas être déterminé pour cette activité.\rVérifiez les tarifs du mandat, du type d'activité ou du collaborateur.")},
        {500010, QStringLiteral("La date de l'activité n'est pas comprise entre la date d'ouverture et de clôture du mandat.")},
        {500011, QStringLiteral("Le nouveau mot de passe doit être différent du mot de passe actuel.")},
        {500012, QStringLiteral("Une société doit obligatoirement être sélectionnée.")},
        {500013, QStringLiteral("Une relation bancaire doit obligatoirement être sélectionnée.")},
        {500014, QStringLiteral("Les dates de début et de fin sont obligatoires.")},
        {500015, QStringLiteral("La date de début est plus grande que la date de fin.")},
        {500017, QStringLiteral("Une adresse doit obligatoirement être sélectionnée.")},
        {500018, QStringLiteral("Cette société doit au moins avoir un manager rattaché.")},
        {500019, QStringLiteral("Une adresse de facturation doit obligatoirement être sélectionnée.")},
        {500020, QStringLiteral("Un mandat doit obligatoirement être sélectionné.")},
        {500021, QStringLiteral("Impossible de lancer l'impression car il manque la date de début.")},
        {500022, QStringLiteral("Impossible de lancer l'impression car il manque la date de fin.")},
        {500023, QStringLiteral("L'heure n'est pas valide")},
        {500024, QStringLiteral("Le total des montants lettrés est supérieur au montant de l'écriture.")},
        {500025, QStringLiteral("Le montant est supérieur au solde restant.")},
        {500026, QStringLiteral("Vous devez indiquer un numéro de facture ou une société.")},
        {500027, QStringLiteral("Une date doit obligatoirement être sélectionnée.")},
        {500028, QStringLiteral("Un intervalle doit obligatoirement être sélectionné.")},
        {500029, QStringLiteral("Un collaborateur doit obligatoirement être sélectionné.")},
        {500030, QStringLiteral("Vous devez indiquer un numéro de note de frais ou une société.")},
        {500031, QStringLiteral("Impossible de saisir une écriture de type facture.\rCes écritures sont générées automatiquement par l'application.")},
        {500032, QStringLiteral("Au moins un collaborateur actif doit être un \"super utilisateur\".")},
        {500034, QStringLiteral("Vous devez sélectionner au moins un fichier des encaissements.")},
        {500037, QStringLiteral("Date de facturation invalide.\rLa date doit être supérieure ou égale à la plus récente\rdes activités/frais liés.")},
        {500038, QStringLiteral("Répertoire de l'annuaire téléphonique non spécifié.\rVeuillez le préciser dans les préférences.")},
        {500039, QStringLiteral("Aucun critère de recherche spécifié.\rVeuillez préciser votre recherche.")},
        {500040, QStringLiteral("Vous devez indiquer un numéro de rappel ou une société.")},
        {500043, QStringLiteral("Au moins une devise active doit être la devise par défaut (devise de base).")},
        {500044, QStringLiteral("Le taux de change doit être supérieur à 0")},
        {500045, QStringLiteral("L'arrondi doit être supérieur à 0")},
        {500046, QStringLiteral("Vous ne pouvez pas sélectionner des activités et des frais pour ce type de facture")},
        {500047, QStringLiteral("Ce type de facture n'autorise pas la sélection d'activités et/ou de frais.\rDésélectionnez les activités et les frais dans l'onglet Activités/Frais ou changez de type de facture")},
        {500048, QStringLiteral("Vous devez sélectionner un fichier.")},
        {500049, QStringLiteral("Vous devez sélectionner un format de fichier.")},
        {500050, QStringLiteral("Le fichier n'existe pas.")},
        {500051, QStringLiteral("Cette donnée ne peut pas être supprimée parce qu'elle est déjà utilisée")},
        {500052, QStringLiteral("Les heures de début et de fin sont obligatoires.")},
        {500053, QStringLiteral("Ce type d'activité n'est pas autorisé pour ce mandat.")},
        {500054, QStringLiteral("Au moins un pays actif doit être la pays par défaut.")},
        {500055, QStringLiteral("Vous n'avez pas les droits nécessaires pour exécuter cette fonction.")},
        {500056, QStringLiteral("Le numéro de compte IBAN n'est pas valide.")},
        {500057, QStringLiteral("Le numéro de compte QR-IBAN n'est pas valide.\rUn QR-IBAN doit avoir un numéro d'indentification d'établissement (position 5 à 10) compris entre 30 000 et 31 999.")},
        {500058, QStringLiteral("Au moins une facture doit être sélectionnée.")},
        {500059, QStringLiteral("Le fichier dépasse la taille maximum autorisée de %s MB")},
        {500060, QStringLiteral("Vous devez sélectionner au moins une activité.")},
        {500061, QStringLiteral("Au moins un nouveau mandat ou un nouveau type d'activité doit être sélectionné.")},
        {500062, QStringLiteral("La date d'au moins une activité n'est pas comprise entre la date d'ouverture et de clôture du nouveau mandat.")},
        {501001, QStringLiteral("Erreur fatale dans le service de connexion \"cloud\".")},
        {501002, QStringLiteral("Le serveur est en cours de maintenance.\rVeuillez réessayer de vous connecter plus tard.")},
        {501003, QStringLiteral("Code client invalide ou compte client désactivé.")},
        {509001, QStringLiteral("Il y'a une ou plusieurs erreurs dans ce formulaire")},
        {500063, QStringLiteral("Une facture, avec un paiement lié, ne peut pas être supprimée ou annulée.\rVeuillez d'abord supprimer tous les lettrages sur son écriture.")},
    };
    // The texts for 500003, 500004, 500008 and 500059 still contain their %s markers; this table
    // only hands them out and fills nothing in.
    return texts;
}
} // namespace

// Clearing first makes the result empty for any exception of neither type, and also for a known
// type whose number has no entry.
void GetApplicationErrorMessage(QString& msg, const Exception& e)
{
    msg.clear();
    // The service's type is tested first. QHash::value returns an empty QString for a missing key,
    // so an unknown number such as 9999 leaves msg empty rather than failing.
    if (const auto* sql = dynamic_cast<const EZMPSqlError*>(&e))
        msg = SqlErrorTexts().value(sql->NativeError());
    else if (const auto* app = dynamic_cast<const EZMPApplicationError*>(&e))
        msg = ApplicationErrorTexts().value(app->ZMPErrorCode());
}

// Assigns this function as the global hook, replacing any earlier one; the tables are consulted
// through the hook only while it is set.
void InstallApplicationErrorMessages() { GetErrorMessageHook = GetApplicationErrorMessage; }

// Setting nullptr detaches the tables from the hook; GetApplicationErrorMessage can still be
// called directly afterwards.
void RemoveApplicationErrorMessages() { GetErrorMessageHook = nullptr; }
