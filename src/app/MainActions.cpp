/*
 * Defines the main window's commands as one static table of rows (name, category, caption, hint, a
 * form class name, a TMainActionRun value, a tag and a last string) and, separately, a menu tree
 * that refers to those rows by action name. TMainActionManager turns each table row into a
 * TZMPAction, sets the fixed shortcuts, and routes every run of a bound action first through its
 * own OnExecute hook and then through the per-action handler kept in FHandlers.
 * UpdateActionsByRights then enables or disables the actions from their tag and an access test.
 * TActionHistory keeps a most-recent-first list of the actions passed to Add and mirrors it into a
 * popup menu. It saves that list in the settings store as positions in the manager's action list,
 * so Save and Load only agree while the actions are created in the same order.
 */
#include "app/MainActions.h"

#include "components/ZMPUserMsgDialog.h"
#include "platform/os/ZMPRegistry.h"

#include <QMenu>

namespace {

using R = TMainActionRun;

// One row per command. CreateTableActions creates the actions in this order, and the history
// stores positions in the manager's action list, so a row inserted or moved before existing ones
// shifts the positions already stored. The Name column is what the menu layout, Definition and the
// shortcut lookups match. The Tag column is 1 for commands UpdateActionsByRights always enables
// (for example ActionStartClose) and 0 for the others (for example ActionStartProfiles).
const std::vector<TMainActionDef> kActions = {
    {"ActionStartNewTask", "Activités", "Nouvelle activité...", "Saisir une nouvelle activité", "TfrmTasks", R::NewRecord, 0, "add-activity"},
    {"ActionStartOpenTask", "Activités", "Ouvrir une activité...", "Ouvrir une activité existante", "TfrmSelectTask", R::Show, 0, "open-activity"},
    {"ActionStartTaskOneDay", "Activités", "Activités journalières...", "Activités journalières", "TfrmTasksByDay", R::Show, 0, "activity-day"},
    {"ActionStartTaskOneWeek", "Activités", "Activités hebdomadaires...", "Activités hebdomadaires", "TfrmTasksByWeek", R::Show, 0, "activity-week"},
    {"ActionStartTaskUpdate", "Activités", "Mise à jour des activités...", "Mettre à jour des données d'une sélection d'activités", "TfrmWizardTasksUpdate", R::Show, 0, ""},
    {"ActionStartTaskUpdateStatus", "Activités", "Changer l'état des activités...", "Modifier l'état d'un groupe d'activités", "TfrmWizardTasksChangeStatus", R::Show, 0, ""},
    {"ActionStartNewInvoice", "Factures", "Nouvelle facture...", "Saisir une nouvelle facture", "TfrmWizardInvoice", R::Show, 0, "add-invoice"},
    {"ActionStartOpenInvoice", "Factures", "Ouvrir une facture...", "Ouvrir une facture existante", "TfrmSelectInvoice", R::Show, 0, "open-invoice"},
    {"ActionStartNewMandate", "Mandats", "Nouveau mandat...", "Saisir un nouveau mandat", "TfrmWizardMandate", R::Show, 0, "add-mandate"},
    {"ActionStartOpenMandate", "Mandats", "Ouvrir un mandat...", "Ouvrir un mandat existant", "TfrmSelectMandate", R::Show, 0, "open-mandate"},
    {"ActionStartNewDeadline", "Tâches", "Nouvelle tâche/échéance...", "Saisir une nouvelle tâche/échéance", "TfrmDeadlines", R::NewRecord, 0, "add-deadline"},
    {"ActionStartOpenDeadline", "Tâches", "Ouvrir une tâche/échéance...", "Ouvrir une tâche/échéance existante", "TfrmSelectDeadline", R::Show, 0, "open-deadline"},
    {"ActionStartDeadlineOneDay", "Tâches", "Vos échéances...", "Vos échéances", "TfrmDeadlinesByDay", R::Show, 0, "your-deadlines"},
    {"ActionStartClose", "Fichier", "Fermer", "Fermer la fenêtre active", "", R::Own, 1, ""},
    {"ActionStartExport", "Fichier", "Exporter...", "Exporter les données Kavoro", "TfrmWizardExportData", R::Show, 0, ""},
    {"ActionStartImport", "Fichier", "Importer...", "Importer des données dans Kavoro", "TfrmWizardImportData", R::Show, 0, ""},
    {"ActionStartPrint", "Fichier", "Imprimer...", "Imprimer", "", R::Own, 1, "print"},
    {"ActionStartExit", "Fichier", "Quitter", "Quitter l'application", "", R::Own, 1, ""},
    {"ActionStartNewAddress", "Adresses", "Nouvelle adresse...", "Saisir une nouvelle adresse", "TfrmAddresses", R::NewRecord, 0, "add-address"},
    {"ActionStartOpenAddress", "Adresses", "Ouvrir une adresse...", "Ouvrir une adresse existante", "TfrmSelectAddress", R::Show, 0, "open-address"},
    {"ActionStartEmployee", "Paramètres", "Collaborateurs...", "Modifier la table des collaborateurs", "TfrmEmployees", R::Show, 0, ""},
    {"ActionStartCompany", "Paramètres", "Sociétés...", "Modifier la table des sociétés", "TfrmCompanies", R::Show, 0, ""},
    {"ActionStartPageSettings", "Paramètres", "Mises en page...", "Modifier la table des mises en page", "TfrmPageSettings", R::Show, 0, ""},
    {"ActionStartTaxCode", "Paramètres", "Codes taxes...", "Modifier la table des codes taxes", "TfrmTaxCodes", R::Show, 0, ""},
    {"ActionStartFunction", "Paramètres", "Fonctions...", "Modifier la table des fonctions", "TfrmFunctions", R::Show, 0, ""},
    {"ActionStartWorkType", "Paramètres", "Types d'activité...", "Modifier la table des types d'activité", "TfrmWorkTypes", R::Show, 0, ""},
    {"ActionStartChargesCategorie", "Paramètres", "Catégories de frais / Articles...", "Modifier la table des catégories de frais / articles", "TfrmChargesCategories", R::Show, 0, ""},
    {"ActionStartTimePricesType", "Paramètres", "Types de tarif...", "Modifier la table des types de tarif", "TfrmTimePricesTypes", R::Show, 0, ""},
    {"ActionStartDefaultTexte", "Paramètres", "Textes standards...", "Modifier la table des textes standards", "TfrmDefaultTextes", R::Show, 0, ""},
    {"ActionStartNumbersGenerator", "Paramètres", "Compteurs...", "Modifier la table des compteurs", "TfrmNumbersGenerator", R::Show, 0, ""},
    {"ActionStartPreference", "Paramètres", "Préférences...", "Modifier les préférences du système", "TfrmPreference", R::Modal, 1, "settings"},
    {"ActionStartTaskUpdatePrices", "Activités", "Tarification des activités/frais...", "Recalculer la tarification des activités et/ou des frais non facturés", "TfrmWizardTasksChangePrices", R::Show, 0, ""},
    {"ActionStartStatActivity", "Activités", "Rapport d'activité...", "Imprimer le rapport d'activité pour une période", "TfrmListTasks", R::Modal, 0, ""},
    {"ActionStartStatTotalTimeAmount", "Statistiques", "Total de la production...", "Imprimer le total de la production pour une période", "TfrmListTasksTotalTimeAmountByEMSWOT", R::Modal, 0, ""},
    {"ActionStartStatDetailTimeAmount", "Statistiques", "Détail de la production...", "Imprimer le détail de la production pour une période", "TfrmListTasksByEMSWOT", R::Modal, 0, ""},
    {"ActionStartStatDetailTimeAmountByMas", "Statistiques", "Détail de la production par mandat...", "Imprimer le détail de la production par mandat pour une période", "TfrmListTasksByMAS", R::Modal, 0, ""},
    {"ActionStartStatOpenedInvoicedAmountPeriodByEMS", "Statistiques", "Total des en cours par responsable...", "Imprimer le total des en cours par responsable", "TfrmListTasksOpenedInvoicedAmountPeriodByEMS", R::Modal, 0, ""},
    {"ActionStartStatOpenedInvoicedAmountPeriod", "Statistiques", "En cours par périodes...", "Imprimer les en cours par périodes", "TfrmListTasksOpenedInvoicedAmountPeriod", R::Modal, 0, ""},
    {"ActionStartStatMandatesList", "Mandats", "Liste des mandats...", "Imprimer la liste des mandats", "TfrmListMandatesList", R::Modal, 0, ""},
    {"ActionStartStatTotalByMandate", "Mandats", "Total par mandat...", "Imprimer le total des activités et des frais par mandat", "TfrmListTasksChargesStatusByMAS", R::Modal, 0, ""},
    {"ActionStartStatSubTotalByMandate", "Mandats", "Sous-totaux par mandat...", "Imprimer les sous-totaux des activités et des frais par mandat", "TfrmListTasksChargesStatusByEMSWOT", R::Modal, 0, ""},
    {"ActionStartStatDetailByMandate", "Mandats", "Détail par mandat...", "Imprimer le détail des activités et des frais par mandat", "TfrmListTasksChargesStatus", R::Modal, 0, ""},
    {"ActionStartNextWindow", "Fenêtres", "Suivante", "", "", R::Own, 1, ""},
    {"ActionStartPreviousWindow", "Fenêtres", "Précédente", "", "", R::Own, 1, ""},
    {"ActionStartHelp", "Aide", "Aide", "Appeler l'aide en ligne", "", R::Own, 1, "help"},
    {"ActionStartAbout", "Aide", "A propos...", "Informations du produit", "TfrmAboutKavoro", R::Modal, 1, ""},
    {"ActionStartAddressCriteria", "Paramètres", "Critères d'adresse...", "Modifier la table des critères d'adresse", "TfrmAddressCriterias", R::Show, 0, ""},
    {"ActionStartAbsenceType", "Paramètres", "Types d'absence...", "Modifier la table des types d'absence", "TfrmAbsenceTypes", R::Show, 0, ""},
    {"ActionStartPublicHoliday", "Paramètres", "Calendriers des jours fériés...", "Modifier la table des calendriers des jours fériés", "TfrmPublicHolidays", R::Show, 0, ""},
    {"ActionStartPaymentTerms", "Paramètres", "Conditions de paiement...", "Modifier la table des conditions de paiement", "TfrmPaymentTerms", R::Show, 0, ""},
    {"ActionStartNewAbsence", "Absences", "Nouvelle absence...", "Saisir une nouvelle absence", "TfrmAbsences", R::NewRecord, 0, "add-absence"},
    {"ActionStartOpenAbsence", "Absences", "Ouvrir une absence...", "Ouvrir une absence existante", "TfrmSelectAbsence", R::Show, 0, "open-absence"},
    {"ActionStartAbsenceUpdateStatus", "Absences", "Changer l'état des absences...", "Modifier l'état d'un groupe d'absences", "TfrmWizardAbsencesChangeStatus", R::Show, 0, ""},
    {"ActionStartStatAbsenceTotalTime", "Absences", "Total des absences...", "Imprimer le total des absences pour une période", "TfrmListAbsencesTotalTimeByEMSATS", R::Modal, 0, ""},
    {"ActionStartStatAbsenceDetailTime", "Absences", "Détail des absences...", "Imprimer le détail des absences pour une période", "TfrmListAbsencesByEMSATS", R::Modal, 0, ""},
    {"ActionStartStatAbsenceByDaysTime", "Absences", "Absences jour par jour...", "Imprimer les absences jour par jour pour une période", "TfrmListAbsencesByDays", R::Modal, 0, ""},
    {"ActionStartNewAccount", "Débiteurs", "Nouveau compte...", "Saisir un nouveau compte", "TfrmAccounts", R::NewRecord, 0, "add-account"},
    {"ActionStartOpenAccount", "Débiteurs", "Ouvrir un compte...", "Ouvrir un compte existant", "TfrmSelectAccount", R::Show, 0, "open-account"},
    {"ActionStartNewFinancialEntry", "Débiteurs", "Nouvelle écriture...", "Saisir une nouvelle écriture", "TfrmFinancialEntryLink", R::NewRecord, 0, "add-entry"},
    {"ActionStartOpenFinancialEntry", "Débiteurs", "Ouvrir une écriture...", "Ouvrir une écriture existante", "TfrmSelectFinancialEntry", R::Show, 0, "open-entry"},
    {"ActionStartNewPaymentReminder", "Débiteurs", "Nouveaux rappels...", "Générer des nouveaux rappels", "TfrmWizardPaymentReminder", R::Show, 0, "add-payment-reminder"},
    {"ActionStartOpenPaymentReminder", "Débiteurs", "Ouvrir un rappel...", "Ouvrir un rappel existant", "TfrmSelectPaymentReminder", R::Show, 0, "open-payment-reminder"},
    {"ActionStartLoadDTA", "Débiteurs", "Chargement fichiers des encaissements...", "Chargement et lettrage des fichiers des encaissement", "TfrmWizardImportPayment", R::Show, 0, ""},
    {"ActionStartPaymentReminderUpdateStatus", "Débiteurs", "Changer l'état des rappels...", "Modifier l'état d'un groupe de rappels", "TfrmWizardPaymentRemindersChangeStatus", R::Show, 0, ""},
    {"ActionStartStatFinancialEntries", "Débiteurs", "Extrait de compte...", "Imprimer l'extrait de compte pour une période", "TfrmListFinancialEntries", R::Modal, 0, ""},
    {"ActionStartStatAccountsAmount", "Débiteurs", "Solde des comptes...", "Imprimer le solde des comptes", "TfrmListAccountsAmount", R::Modal, 0, ""},
    {"ActionStartStatOpenedPost", "Débiteurs", "Postes ouverts...", "Imprimer les postes ouverts", "TfrmListOpenedFinancialEntries", R::Modal, 0, ""},
    {"ActionStartInvoiceUpdateStatus", "Factures", "Changer l'état des factures...", "Modifier l'état d'un groupe de factures", "TfrmWizardInvoicesChangeStatus", R::Show, 0, ""},
    {"ActionStartStatInvoicesList", "Factures", "Liste des factures...", "Imprimer la liste des factures pour une période", "TfrmListInvoicesList", R::Modal, 0, ""},
    {"ActionStartStatInvoicesTotalAmount", "Factures", "Total des montants facturés...", "Imprimer le total des montants facturés pour une période", "TfrmListInvoicesTotalAmount", R::Modal, 0, ""},
    {"ActionStartStatInvoicesAmount", "Factures", "Détail des montants facturés...", "Imprimer le détail des montants facturés pour une période", "TfrmListInvoicesAmount", R::Modal, 0, ""},
    {"ActionStartNewChargesInvoice", "Notes de frais", "Nouvelle note de frais...", "Saisir une nouvelle note de frais", "TfrmWizardChargesInvoice", R::Show, 0, "add-charges-invoice"},
    {"ActionStartOpenChargesInvoice", "Notes de frais", "Ouvrir une note de frais...", "Ouvrir une note de frais existante", "TfrmSelectChargesInvoice", R::Show, 0, "open-charges-invoice"},
    {"ActionStartChargesInvoiceUpdateStatus", "Notes de frais", "Changer l'état des notes de frais...", "Modifier l'état d'un groupe de notes de frais", "TfrmWizardChargesInvoicesChangeStatus", R::Show, 0, ""},
    {"ActionStartStatChargeDetail", "Notes de frais", "Détail des notes de frais...", "Imprimer le détail des notes de frais pour une période", "TfrmListChargesByEMSCHC", R::Modal, 0, ""},
    {"ActionStartStatChargeTotal", "Notes de frais", "Total des notes de frais...", "Imprimer le total des notes de frais pour une période", "TfrmListChargesTotalByEMSCHC", R::Modal, 0, ""},
    {"ActionStartStatPaymentDate", "Débiteurs", "Echéancier...", "Imprimer l'échéancier des factures ouvertes", "TfrmListPaymentDates", R::Modal, 0, ""},
    {"ActionStartStatAccountsAmountPeriod", "Débiteurs", "Solde des comptes par période...", "Imprimer le solde des comptes pour une période", "TfrmListAccountsAmountPeriod", R::Modal, 0, ""},
    {"ActionStartStatAccountsSituation", "Débiteurs", "Situation des comptes...", "Imprimer la situation des comptes", "TfrmListAccountsSituation", R::Modal, 0, ""},
    {"ActionStartStatFinancialEntriesLinks", "Débiteurs", "Journal des écritures...", "Imprimer le journal des écritures pour une période", "TfrmListFinancialEntriesLinks", R::Modal, 0, ""},
    {"ActionStartStatPaymentRemindersAmount", "Débiteurs", "Rappels par compte...", "Imprimer les rappels par compte", "TfrmListPaymentRemindersAmount", R::Modal, 0, ""},
    {"ActionStartStatTasksCharges", "Activités", "Prestation de service...", "Imprimer la prestation de service d'un mandat", "TfrmListTasksCharges", R::Modal, 0, ""},
    {"ActionStartStatDetailTime", "Activités", "Détail des heures...", "Imprimer le détail des heures pour une période", "TfrmListTimeByEMSWOT", R::Modal, 0, ""},
    {"ActionStartStatTotalTime", "Activités", "Total des heures...", "Imprimer le total des heures pour une période", "TfrmListTotalTimeByEMSWOT", R::Modal, 0, ""},
    {"ActionStartStatMandateSituation", "Mandats", "Situation des mandats...", "Imprimer la situation des mandats", "TfrmListMandateSituation", R::Modal, 0, ""},
    {"ActionStartStatDeadline", "Tâches", "Tâches/Echéances...", "Imprimer la liste des tâches/échéances pour une période", "TfrmListDeadLines", R::Modal, 0, ""},
    {"ActionStartProfiles", "Paramètres", "Profils...", "Modifier la table des profils", "TfrmProfiles", R::Own, 0, ""},
    {"ActionStartStatAbsencePeriod", "Absences", "Absences par période...", "Imprimer les absences par période", "TfrmListAbsencesPeriod", R::Modal, 0, ""},
    {"ActionStartKavoroHomePage", "Aide", "Page d'accueil Kavoro...", "Visiter le site Kavoro", "", R::Own, 1, ""},
    {"ActionStartCurrencies", "Paramètres", "Devises...", "Modifier la table des devises", "TfrmCurrencies", R::Show, 0, ""},
    {"ActionStartStatChargeList", "Notes de frais", "Liste des notes de frais...", "Imprimer la liste des notes de frais pour une période", "TfrmListChargesList", R::Modal, 0, ""},
    {"ActionStartCountries", "Paramètres", "Pays...", "Modifier la table des pays", "TfrmCountries", R::Show, 0, ""},
    {"ActionStartBankingRelationships", "Paramètres", "Relations bancaires...", "Modifier la table des relations bancaires", "TfrmBankingRelationships", R::Show, 0, ""},
    {"ActionStartNewPassword", "Paramètres", "Modifier le mot de passe...", "Changer le mot de passe de l'utilisateur courant", "TfrmNewPassword", R::Own, 1, "password"},
    {"ActionStartCustomReportGroups", "Paramètres", "Groupes de listes personnalisées...", "Modifier la table des groupes de listes personnalisées", "TfrmCustomReportGroups", R::Show, 0, ""},
    {"ActionStartCustomReports", "Paramètres", "Listes personnalisées...", "Modifier la table des listes personnalisées", "TfrmCustomReports", R::Show, 0, ""},
    {"ActionRefreshLookupData", "Paramètres", "Actualiser", "Actualiser tous les paramètres Kavoro", "", R::Own, 1, ""},
    {"ActionStartStatTimeByMonth", "Activités", "Heures par mois...", "Imprimer les heures par mois pour une période", "TfrmListTimeByMonth", R::Modal, 0, ""},
    {"ActionStartStatAddressesList", "Adresses", "Liste des adresses...", "Imprimer la liste des adresses", "TfrmListAddressesList", R::Modal, 0, ""},
    {"ActionStartStatAddressesSummary", "Adresses", "Situation des clients...", "Imprimer la situation des clients", "TfrmListAddressesSummary", R::Modal, 0, ""},
    {"ActionStartStatAbsenceHolidaySituation", "Absences", "Situation des vacances...", "Imprimer la situation des vacances", "TfrmListAbsencesHolidaySituation", R::Modal, 0, ""},
    {"ActionStartCloudControlPanel", "Aide", "Console d'administration...", "Ouvre la console d'administration en ligne", "", R::Own, 1, ""},
    {"ActionStartStatTimeByDays", "Activités", "Heures jour par jour...", "Imprimer les heures jour par jour pour une période", "TfrmListTimeByDays", R::Modal, 0, ""},
    {"ActionStartStatTimeSituation", "Activités", "Situation des heures...", "Imprimer la situation des heures", "TfrmListTimeSituation", R::Modal, 0, ""},
    {"ActionStartWelcome", "Aide", "Bienvenue...", "Afficher l'écran de bienvenue", "TfrmWelcome", R::Own, 1, ""},
    {"ActionStartCloudPrivacy", "Aide", "Politique de confidentialité...", "", "", R::Own, 0, ""},
};

// Leaf of the menu tree: its own caption with an & mnemonic, independent of the table's caption,
// plus the name of the table action it triggers, and no children.
TMainMenuNode Item(const char* caption, const char* action) { return {QString::fromUtf8(caption), QString::fromUtf8(action), {}}; }
// Separator node: caption "-" and an empty action name, so it can be recognised only by its
// caption.
TMainMenuNode Sep() { return {QStringLiteral("-"), QString(), {}}; }
// Submenu node: a caption and its children, with an empty action name because a submenu runs
// nothing itself.
TMainMenuNode Menu(const char* caption, std::vector<TMainMenuNode> items)
{
    return {QString::fromUtf8(caption), QString(), std::move(items)};
}

// Builds the whole menu bar as a plain value tree. Action names are strings that nothing here
// checks against the table, so a misspelt name passes through unchanged. Several names appear in
// more than one menu (ActionStartNewTask sits under both &Fichier/&Nouveau and
// &Activités/Absences/&Activité), and each occurrence refers by name to the same table action.
std::vector<TMainMenuNode> BuildLayout()
{
    return {
        Menu("&Fichier",
             {Menu("&Nouveau", {Item("&Nouvelle activité...", "ActionStartNewTask"),
                                Item("Nouvelle &tâche/échéance...", "ActionStartNewDeadline"),
                                Item("N&ouvelle absence...", "ActionStartNewAbsence"),
                                Item("No&uvelle facture...", "ActionStartNewInvoice"),
                                Item("Nou&velle note de frais...", "ActionStartNewChargesInvoice"),
                                Item("Nouvelle a&dresse...", "ActionStartNewAddress"),
                                Item("Nouv&eau mandat...", "ActionStartNewMandate"),
                                Item("Nouve&au compte...", "ActionStartNewAccount"),
                                Item("Nouve&lle écriture...", "ActionStartNewFinancialEntry")}),
              Menu("&Ouvrir", {Item("&Ouvrir une activité...", "ActionStartOpenTask"),
                               Item("Ouvrir une &tâche/échéance...", "ActionStartOpenDeadline"),
                               Item("O&uvrir une absence...", "ActionStartOpenAbsence"),
                               Item("Ou&vrir une facture...", "ActionStartOpenInvoice"),
                               Item("Ouv&rir une note de frais...", "ActionStartOpenChargesInvoice"),
                               Item("Ouvrir une &adresse...", "ActionStartOpenAddress"),
                               Item("Ouvr&ir un mandat...", "ActionStartOpenMandate"),
                               Item("Ouvrir u&n compte...", "ActionStartOpenAccount"),
                               Item("Ouvrir un&e écriture...", "ActionStartOpenFinancialEntry")}),
              Item("&Fermer", "ActionStartClose"), Sep(), Item("&Exporter...", "ActionStartExport"),
              Item("I&mporter...", "ActionStartImport"), Sep(), Item("&Imprimer...", "ActionStartPrint"), Sep(),
              Item("&Quitter", "ActionStartExit")}),
        Menu("&Activités/Absences",
             {Menu("&Activité", {Item("&Nouvelle activité...", "ActionStartNewTask"),
                                 Item("&Ouvrir une activité...", "ActionStartOpenTask"),
                                 Item("&Mise à jour des activités...", "ActionStartTaskUpdate"),
                                 Item("&Changer l'état des activités...", "ActionStartTaskUpdateStatus"),
                                 Item("&Tarification des activités/frais...", "ActionStartTaskUpdatePrices")}),
              Menu("A&bsences", {Item("&Nouvelle absence...", "ActionStartNewAbsence"),
                                 Item("&Ouvrir une absence...", "ActionStartOpenAbsence"),
                                 Item("&Changer l'état des absences...", "ActionStartAbsenceUpdateStatus")}),
              Item("A&ctivités journalières...", "ActionStartTaskOneDay"),
              Item("Ac&tivités hebdomadaires...", "ActionStartTaskOneWeek"),
              Menu("&Listes", {Item("&Rapport d'activité...", "ActionStartStatActivity"),
                               Item("&Prestation de service...", "ActionStartStatTasksCharges"),
                               Item("&Total des heures...", "ActionStartStatTotalTime"),
                               Item("&Détail des heures...", "ActionStartStatDetailTime"),
                               Item("&Heures par mois...", "ActionStartStatTimeByMonth"),
                               Item("H&eures jour par jour...", "ActionStartStatTimeByDays"),
                               Item("Sit&uation des heures...", "ActionStartStatTimeSituation"), Sep(),
                               Item("T&otal des absences...", "ActionStartStatAbsenceTotalTime"),
                               Item("Dét&ail des absences...", "ActionStartStatAbsenceDetailTime"),
                               Item("A&bsences jour par jour...", "ActionStartStatAbsenceByDaysTime"),
                               Item("Ab&sences par période...", "ActionStartStatAbsencePeriod"),
                               Item("S&ituation des vacances...", "ActionStartStatAbsenceHolidaySituation")})}),
        Menu("Fa&ctures/Notes de frais",
             {Menu("&Factures", {Item("&Nouvelle facture...", "ActionStartNewInvoice"),
                                 Item("&Ouvrir une facture...", "ActionStartOpenInvoice"),
                                 Item("&Changer l'état des factures...", "ActionStartInvoiceUpdateStatus")}),
              Menu("&Notes de frais", {Item("&Nouvelle note de frais...", "ActionStartNewChargesInvoice"),
                                       Item("&Ouvrir une note de frais...", "ActionStartOpenChargesInvoice"),
                                       Item("&Changer l'état des notes de frais...",
                                            "ActionStartChargesInvoiceUpdateStatus")}),
              Menu("&Listes", {Item("&Liste des factures...", "ActionStartStatInvoicesList"),
                               Item("&Total des montants facturés...", "ActionStartStatInvoicesTotalAmount"),
                               Item("&Détail des montants facturés...", "ActionStartStatInvoicesAmount"), Sep(),
                               Item("L&iste des notes de frais...", "ActionStartStatChargeList"),
                               Item("T&otal des notes de frais...", "ActionStartStatChargeTotal"),
                               Item("Dét&ail des notes de frais...", "ActionStartStatChargeDetail")})}),
        Menu("&Débiteurs",
             {Menu("&Comptes", {Item("&Nouveau compte...", "ActionStartNewAccount"),
                                Item("&Ouvrir un compte...", "ActionStartOpenAccount")}),
              Menu("&Ecritures", {Item("&Nouvelle écriture...", "ActionStartNewFinancialEntry"),
                                  Item("&Ouvrir une écriture...", "ActionStartOpenFinancialEntry"),
                                  Item("&Chargement fichiers des encaissements...", "ActionStartLoadDTA")}),
              Menu("&Rappels", {Item("&Nouveaux rappels...", "ActionStartNewPaymentReminder"),
                                Item("&Ouvrir un rappel...", "ActionStartOpenPaymentReminder"),
                                Item("&Changer l'état des rappels...", "ActionStartPaymentReminderUpdateStatus")}),
              Menu("&Listes", {Item("&Solde des comptes...", "ActionStartStatAccountsAmount"),
                               Item("S&olde des comptes par période...", "ActionStartStatAccountsAmountPeriod"),
                               Item("&Extrait de compte...", "ActionStartStatFinancialEntries"),
                               Item("S&ituation des comptes...", "ActionStartStatAccountsSituation"), Sep(),
                               Item("&Journal des écritures...", "ActionStartStatFinancialEntriesLinks"),
                               Item("&Postes ouverts...", "ActionStartStatOpenedPost"),
                               Item("E&chéancier...", "ActionStartStatPaymentDate"), Sep(),
                               Item("&Rappels par compte...", "ActionStartStatPaymentRemindersAmount")})}),
        Menu("&Mandats/Tâches",
             {Menu("&Mandats", {Item("&Nouveau mandat...", "ActionStartNewMandate"),
                                Item("&Ouvrir un mandat...", "ActionStartOpenMandate")}),
              Menu("&Tâches/échéances", {Item("&Nouvelle tâche/échéance...", "ActionStartNewDeadline"),
                                         Item("&Ouvrir une tâche/échéance...", "ActionStartOpenDeadline")}),
              Item("&Vos échéances...", "ActionStartDeadlineOneDay"),
              Menu("&Listes", {Item("&Liste des mandats...", "ActionStartStatMandatesList"),
                               Item("&Total par mandat...", "ActionStartStatTotalByMandate"),
                               Item("&Sous-totaux par mandat...", "ActionStartStatSubTotalByMandate"),
                               Item("&Détail par mandat...", "ActionStartStatDetailByMandate"),
                               Item("S&ituation des mandats...", "ActionStartStatMandateSituation"), Sep(),
                               Item("Tâ&ches/Echéances...", "ActionStartStatDeadline")})}),
        Menu("Ad&resses",
             {Item("&Nouvelle adresse...", "ActionStartNewAddress"), Item("&Ouvrir une adresse...", "ActionStartOpenAddress"),
              Menu("&Listes", {Item("&Liste des adresses...", "ActionStartStatAddressesList"),
                               Item("&Situation des clients...", "ActionStartStatAddressesSummary")})}),
        Menu("&Statistiques",
             {Item("&Total de la production...", "ActionStartStatTotalTimeAmount"),
              Item("&Détail de la production...", "ActionStartStatDetailTimeAmount"),
              Item("Dét&ail de la production par mandat...", "ActionStartStatDetailTimeAmountByMas"), Sep(),
              Item("T&otal des en cours par responsable...", "ActionStartStatOpenedInvoicedAmountPeriodByEMS"),
              Item("&En cours par périodes...", "ActionStartStatOpenedInvoicedAmountPeriod")}),
        // Filled with the tenant's custom reports; until then its one item is a placeholder.
        Menu("&Listes personnalisées", {Item("&ActionClientItem0", "")}),
        Menu("&Paramètres",
             {Item("&Collaborateurs...", "ActionStartEmployee"), Item("&Fonctions...", "ActionStartFunction"),
              Item("&Profils...", "ActionStartProfiles"), Sep(),
              Menu("P&aramètres globaux", {Item("&Critères d'adresse...", "ActionStartAddressCriteria"),
                                          Item("&Types d'activité...", "ActionStartWorkType"),
                                          Item("Caté&gories de frais / Articles...", "ActionStartChargesCategorie"),
                                          Item("T&ypes de tarif...", "ActionStartTimePricesType"),
                                          Item("Type&s d'absence...", "ActionStartAbsenceType"),
                                          Item("Ca&lendriers des jours fériés...", "ActionStartPublicHoliday"),
                                          Item("&Pays...", "ActionStartCountries")}),
              Menu("Facturati&on", {Item("Te&xtes standards...", "ActionStartDefaultTexte"),
                                    Item("&Conditions de paiement...", "ActionStartPaymentTerms"),
                                    Item("Co&des taxes...", "ActionStartTaxCode"),
                                    Item("De&vises...", "ActionStartCurrencies")}),
              Menu("Soc&iétés", {Item("Soc&iétés...", "ActionStartCompany"),
                                 Item("Relations &bancaires...", "ActionStartBankingRelationships"),
                                 Item("&Mises en page...", "ActionStartPageSettings"),
                                 Item("&Compteurs...", "ActionStartNumbersGenerator")}),
              Menu("Listes perso&nnalisées", {Item("&Groupes de listes personnalisées...", "ActionStartCustomReportGroups"),
                                              Item("&Listes personnalisées...", "ActionStartCustomReports")}),
              Item("&Modifier le mot de passe...", "ActionStartNewPassword"),
              Item("Act&ualiser", "ActionRefreshLookupData"), Sep(), Item("P&références...", "ActionStartPreference"),
              Item("Po&litique de confidentialité...", "ActionStartCloudPrivacy")}),
        Menu("F&enêtres", {Item("&Suivante", "ActionStartNextWindow"), Item("&Précédente", "ActionStartPreviousWindow")}),
        Menu("&?", {Item("&Aide", "ActionStartHelp"), Item("&Bienvenue...", "ActionStartWelcome"),
                    Item("&Page d'accueil Kavoro...", "ActionStartKavoroHomePage"), Sep(),
                    Item("&Console d'administration...", "ActionStartCloudControlPanel"),
                    Item("A p&ropos...", "ActionStartAbout")}),
    };
}

} // namespace

// Read-only access to the static table; the returned reference and pointers into it stay valid for
// the whole run of the program.
const std::vector<TMainActionDef>& MainActionTable()
{
    return kActions;
}

// Returns the menu tree, built on the first call only.
const std::vector<TMainMenuNode>& MainMenuLayout()
{
    // A function-local static, whose initialisation C++ guarantees to run once even with
    // concurrent first calls; later calls return the same object.
    static const std::vector<TMainMenuNode> layout = BuildLayout();
    return layout;
}

// ---- action manager ----

TMainActionManager::TMainActionManager(QObject* parent) : TZMPActionList(parent) {}

// Linear, case-insensitive lookup of a table row by action name, so "actionstartexit" finds the
// ActionStartExit row. The result points into the static table. nullptr means no row has that
// name, which is also the case for actions added through AddAction.
const TMainActionDef* TMainActionManager::Definition(const QString& name)
{
    // Rows are scanned in table order and the first match is returned.
    for (const TMainActionDef& d : kActions)
        if (name.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// Creates one action per table row, in table order, and binds each one. The shortcuts are applied
// afterwards by name, because the table has no column for them.
void TMainActionManager::CreateTableActions()
{
    for (const TMainActionDef& d : kActions) {
        // Caption, category and hint are read as UTF-8 because of the accented French text; the
        // name column holds ASCII identifiers and is read as Latin-1.
        auto* a = new TZMPAction(this, QString::fromUtf8(d.Caption));
        a->setObjectName(QString::fromLatin1(d.Name));
        // Category is stored as a dynamic Qt property rather than a member, so code that groups
        // actions reads it with property("Category").
        a->setProperty("Category", QString::fromUtf8(d.Category));
        a->SetHint(QString::fromUtf8(d.Hint));
        // The status tip is read back from the action after SetHint, so it carries whatever
        // LongHint derives from that hint.
        a->setStatusTip(a->LongHint());
        // The tag is what UpdateActionsByRights tests: 1 keeps the action enabled for every user.
        a->SetTag(d.Tag);
        // Binding comes after the set-up. No handler is stored yet, so until SetHandler runs, only
        // the manager's OnExecute hook can react to this action.
        Bind(a);
    }
    // Each shortcut is set only if the lookup finds the action, so renaming one of these table
    // rows drops its shortcut without any error.
    if (TZMPAction* a = Action(QStringLiteral("ActionStartExit")))
        a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Ctrl+Tab and Ctrl+Shift+Tab go to the two window-cycling commands of the F&enêtres menu.
    if (TZMPAction* a = Action(QStringLiteral("ActionStartNextWindow")))
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // The previous-window command uses the same key as next-window, with Shift added.
    if (TZMPAction* a = Action(QStringLiteral("ActionStartPreviousWindow")))
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
}

// Adds a command that has no table row: it gets only a name and a caption, is bound like the table
// actions, and has its handler stored at once. Definition returns nullptr for it.
TZMPAction* TMainActionManager::AddAction(const QString& name, const QString& caption,
                                          std::function<void(QObject*)> handler)
{
    auto* a = new TZMPAction(this, caption);
    a->setObjectName(name);
    Bind(a);
    SetHandler(a, std::move(handler));
    // The action is returned so the caller can set it up further or place it in menus and
    // toolbars.
    return a;
}

// Replaces any handler the action already had. An empty std::function is stored as well, and
// Bind's wrapper then skips the call.
void TMainActionManager::SetHandler(TZMPAction* action, std::function<void(QObject*)> handler)
{
    // HasHandler mirrors whether the function is non-empty, for code that reads the action's
    // properties instead of the manager's map.
    action->setProperty("HasHandler", bool(handler));
    // The map is keyed by the action's address. Bind's destroyed connection removes the key when
    // the action goes away, so a later object at the same address cannot inherit the handler.
    FHandlers[action] = std::move(handler);
}

// Installs the single entry point through which a bound action runs; CreateTableActions and
// AddAction call it once per action.
void TMainActionManager::Bind(TZMPAction* action)
{
    // The action runs only through the manager: OnExecute first, then the handler.
    // An error of the action reaches the program's error display, wherever the action was
    // started from (menu, toolbar, history, a link of the welcome page).
    action->OnExecute = [this, action](QObject* sender) {
        try {
            // handled starts false on every run. The hook must set it to true to suppress the
            // stored handler; if it leaves it false, both run, hook first.
            bool handled = false;
            // The manager-wide hook receives the action itself, so it can take over any command,
            // whether from the table or added later.
            if (OnExecute)
                OnExecute(action, handled);
            // When the hook has handled the action, the stored handler is not looked up at all.
            if (handled)
                return;
            // A missing map entry and an empty function both mean nothing more is done.
            auto it = FHandlers.find(action);
            if (it != FHandlers.end() && it->second)
                it->second(sender);
        } catch (const Exception& e) {
            // An Exception from the hook or the handler stops here and is shown through the
            // message dialog, so it does not travel back to whatever triggered the action.
            TZMPUserMsgDialog::HandleException(e);
        } catch (const std::exception& e) {
            // Standard exceptions take the same path; any other thrown type is not caught in this
            // wrapper.
            TZMPUserMsgDialog::HandleException(e);
        }
    };
    // The manager is the connection's context, so Qt drops the connection if the manager is
    // destroyed first, and the lambda never reaches a destroyed map.
    connect(action, &QObject::destroyed, this, [this, action] { FHandlers.erase(action); });
}

// Enables every action with Tag 1, and enables each other action only if hasAccess accepts its
// object name; all the rest are disabled. With an empty hasAccess, only the Tag 1 actions stay on.
// Example: ActionStartPreference (Tag 1) is enabled whatever the rights, while ActionStartEmployee
// (Tag 0) is enabled only when hasAccess("ActionStartEmployee") returns true.
void UpdateActionsByRights(TMainActionManager& manager, const std::function<bool(const QString&)>& hasAccess)
{
    // Covers all of the manager's actions, added ones included. Each action's state is set afresh
    // on every run, so calling it again after the rights change gives a consistent result.
    for (TZMPAction* a : manager.Actions())
        a->SetEnabled(a->Tag() == 1 || (hasAccess && hasAccess(a->objectName())));
}

// ---- history ----

TActionHistory::TActionHistory(TMainActionManager* manager, QMenu* popup) : FManager(manager), FPopup(popup) {}

// Case-insensitive check that keeps ActionStartExit, ActionStartHelp, ActionStartKavoroHomePage
// and ActionStartAbout out of the history; every other name is recorded.
bool TActionHistory::Recorded(const QString& actionName)
{
    // Built once, on the first call.
    static const QStringList notRecorded = {QStringLiteral("ActionStartExit"), QStringLiteral("ActionStartHelp"),
                                            QStringLiteral("ActionStartKavoroHomePage"),
                                            QStringLiteral("ActionStartAbout")};
    return !notRecorded.contains(actionName, Qt::CaseInsensitive);
}

// Moves the action to the front of the list. Starting from [A, B, C], Add(B) gives [B, A, C] and
// Add(D) gives [D, A, B, C]. The oldest entries are then cut while the list is longer than
// MaxCount.
void TActionHistory::Add(TZMPAction* action)
{
    // A null action, or one of the unrecorded commands, leaves both the list and the popup
    // unchanged.
    if (!action || !Recorded(action->objectName()))
        return;
    // Removing before prepending keeps each action in the list at most once.
    FItems.removeAll(action);
    FItems.prepend(action);
    // A loop rather than a single removal, so it also trims a list that is already longer by
    // several entries, for instance one filled by Load.
    while (FItems.size() > MaxCount)
        FItems.removeLast();
    // The popup is rebuilt after every change, so it always shows the list's current order.
    Rebuild();
}

// Empties the list and the popup. The settings store keeps its copy until the next Save.
void TActionHistory::Clear()
{
    FItems.clear();
    Rebuild();
}

// Writes the list as Action_0, Action_1, … in most-recent-first order. Each value is the action's
// index in the manager's action list. Example: for [ActionStartNewTask, ActionStartOpenInvoice] at
// indexes 0 and 7, it writes Action_0 = 0 and Action_1 = 7.
void TActionHistory::Save(TZMPRegistry& reg) const
{
    // Deleting the section first removes entries left over from a longer earlier history, such as
    // Action_5 after the list shrank to three.
    reg.DeleteRegTree(Section());
    // Indexes, not names, are stored, so they keep their meaning only while the actions are
    // created in the same order as when they were saved.
    for (int i = 0; i < FItems.size(); ++i)
        reg.WriteRegInteger(Section(), QStringLiteral("Action_%1").arg(i), FManager->IndexOf(FItems[i]));
}

// Reads back what Save wrote. A missing or empty section keeps the current list unchanged, while
// any saved values replace it completely.
void TActionHistory::Load(TZMPRegistry& reg)
{
    QStringList names;
    // Entries are appended in the order in which GetRegValueNames returns the value names.
    reg.GetRegValueNames(Section(), names);
    if (names.isEmpty())
        return;
    FItems.clear();
    const QList<TZMPAction*> actions = FManager->Actions();
    for (const QString& name : names) {
        // -1 is both the starting value and the default passed for a missing value, so either way
        // the entry ends up skipped by the range check.
        int index = -1;
        try {
            index = reg.ReadRegInteger(Section(), name, -1);
        } catch (const Exception&) {
            index = -1; // a value of another type counts as out of range
        }
        // An index outside the action list, such as 120 when the manager holds fewer actions, is
        // skipped rather than mapped to some other action, so a history saved with more actions
        // still loads.
        if (index >= 0 && index < actions.size())
            FItems.append(actions[index]);
    }
    // The popup is refreshed only when saved values were found, since the early return leaves
    // everything as it was.
    Rebuild();
}

// Mirrors FItems into the popup in list order. The popup entries are the manager's own action
// objects, so choosing one runs the same bound wrapper as the menu does.
void TActionHistory::Rebuild()
{
    // Without a popup the list is still kept, changed and saved; only the display is skipped.
    if (!FPopup)
        return;
    // Clearing first prevents entries from piling up across rebuilds.
    FPopup->clear();
    // Entries are added one by one in list order, so the most recent action ends up at the top of
    // the popup.
    for (TZMPAction* a : FItems)
        FPopup->addAction(a);
}
