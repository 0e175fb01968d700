// The image container: registered image lists follow the light and dark styles.
#include "app/FormKavoro.h"
#include "app/ResourceContainer.h"
#include "components/ZMPThemes.h"
#include "components/ZMPVirtualImageList.h"

#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class ImagesTest : public ::testing::Test {
protected:
    // Each test starts with a light and a dark style and dark mode off; TearDown turns dark mode
    // off before finalizing, so the next test starts light.
    void SetUp() override { TZMPStyleManager::Init("Light Vector", "Dark Vector", false); }
    void TearDown() override
    {
        TZMPStyleManager::SetDarkMode(false);
        TZMPStyleManager::Finalize();
    }
};

// A window with a record toolbar and a detail toolbar; like the main window, it hands
// the style change to the image container.
class TTestToolbarForm : public TfrmFormKavoro {
    Q_OBJECT
public:
    // Registers both lists with the shared container so it can swap their image collections when
    // the style changes; actAdd draws image 0 of the detail list.
    TTestToolbarForm()
    {
        ResourceContainer()->RegisterToolbarVirtualImageList(&vilToolbar);
        ResourceContainer()->RegisterDetailToolbarVirtualImageList(&vilDetail);
        actAdd = new QAction("Ajouter", this);
        vilDetail.LinkAction(actAdd, 0);
        butAdd = new QToolButton(this);
        butAdd->setDefaultAction(actAdd);
        butAdd->setIconSize(QSize(32, 32));
        butAdd->setGeometry(0, 0, 40, 40);
    }
    // Unregisters while the member lists still exist, so the container is left holding no pointer
    // to them.
    ~TTestToolbarForm() override
    {
        ResourceContainer()->UnregisterToolbarVirtualImageList(&vilToolbar);
        ResourceContainer()->UnregisterDetailToolbarVirtualImageList(&vilDetail);
    }
    // Passes the style change on to the container, so switching mode updates every registered
    // list.
    void StyleChanged() override { ResourceContainer()->StyleChanged(); }
    TZMPVirtualImageList vilToolbar;
    TZMPVirtualImageList vilDetail;
    QAction* actAdd;
    QToolButton* butAdd;
};

QImage ButtonImage(QToolButton* b)
{
    // Captures the button's rendering so the image before and after a style switch can be
    // compared.
    return b->grab().toImage();
}

} // namespace

TEST_F(ImagesTest, CollectionsHoldTheirImagesInOrder)
{
    TResourceContainer* rc = ResourceContainer();
    EXPECT_EQ(rc->imcIconFormButtons->Names(),
              (QStringList{"add", "delete", "save", "cancel", "next", "prior", "print", "import", "export",
                           "start-chronometer", "stop-chronometer", "copy", "change-date", "repeat", "skip",
                           "password", "entry"}));
    // Twelve detail images; the dark set has the same names, ending with "Item12" at index 11.
    EXPECT_EQ(rc->imcIconDetailToolbarLight->Count(), 12);
    EXPECT_EQ(rc->imcIconDetailToolbarDark->Names(), rc->imcIconDetailToolbarLight->Names());
    EXPECT_EQ(rc->imcIconDetailToolbarDark->Name(11), QStringLiteral("Item12"));
    EXPECT_EQ(rc->imcIconMainButtons->Count(), 30);
    // The main buttons hold 30 images, with "help" at the last index, 29.
    EXPECT_EQ(rc->imcIconMainButtons->IndexOf("help"), 29);
    EXPECT_EQ(rc->imcWizardStep->Names(), (QStringList{"WizardStepUnchecked", "WizardStepChecked"}));
    EXPECT_EQ(rc->imcConnectionSplash->Names(), QStringList{"Connection"});
    EXPECT_EQ(rc->imcWizardSplash->Names(), QStringList{"Wizard"});
    // Light and dark drawings differ.
    EXPECT_NE(rc->imcIconDetailToolbarDark->Image(0, {32, 32}), rc->imcIconDetailToolbarLight->Image(0, {32, 32}));
}

TEST_F(ImagesTest, RegisteringTwiceKeepsOneEntry)
{
    TResourceContainer* rc = ResourceContainer();
    TZMPVirtualImageList list;
    const int before = rc->DetailToolbarVILList().size();
    rc->RegisterDetailToolbarVirtualImageList(&list);
    rc->RegisterDetailToolbarVirtualImageList(&list);
    // Registering the same list twice adds only one entry.
    EXPECT_EQ(rc->DetailToolbarVILList().size(), before + 1);
    rc->UnregisterDetailToolbarVirtualImageList(&list);
    rc->UnregisterDetailToolbarVirtualImageList(&list); // absent: nothing
    EXPECT_EQ(rc->DetailToolbarVILList().size(), before);
}

TEST_F(ImagesTest, StyleSwitchChangesTheDetailImagesOfOldAndNewWindowsAndRepaints)
{
    TResourceContainer* rc = ResourceContainer();
    auto* before = TfrmFormKavoro::Create<TTestToolbarForm>();
    before->show();
    // A new window gets the light detail collection; the toolbar list keeps the form-button
    // collection in both modes.
    EXPECT_EQ(before->vilDetail.ImageCollection(), rc->imcIconDetailToolbarLight);
    EXPECT_EQ(before->vilToolbar.ImageCollection(), rc->imcIconFormButtons);
    const QImage lightButton = ButtonImage(before->butAdd);

    TZMPStyleManager::SetDarkMode(true);
    // Switching mode changes the collection of a window that already exists.
    EXPECT_EQ(before->vilDetail.ImageCollection(), rc->imcIconDetailToolbarDark);
    EXPECT_EQ(before->vilToolbar.ImageCollection(), rc->imcIconFormButtons);
    // The grab after the switch shows that the button was repainted with the new drawing.
    EXPECT_NE(ButtonImage(before->butAdd), lightButton) << "the button shows the dark drawing";

    auto* after = TfrmFormKavoro::Create<TTestToolbarForm>();
    // A window created in dark mode starts with the dark collection.
    EXPECT_EQ(after->vilDetail.ImageCollection(), rc->imcIconDetailToolbarDark);

    TZMPStyleManager::SetDarkMode(false);
    EXPECT_EQ(before->vilDetail.ImageCollection(), rc->imcIconDetailToolbarLight);
    EXPECT_EQ(after->vilDetail.ImageCollection(), rc->imcIconDetailToolbarLight);
    before->Release();
    after->Release();
}

TEST_F(ImagesTest, UnregisteredAndFreedListsAreLeftAlone)
{
    TResourceContainer* rc = ResourceContainer();
    TZMPVirtualImageList gone;
    rc->RegisterDetailToolbarVirtualImageList(&gone);
    rc->UnregisterDetailToolbarVirtualImageList(&gone);
    {
        // Goes out of scope while still registered, so the container holds its address after the
        // list is gone.
        TZMPVirtualImageList freedWithoutUnregistering;
        rc->RegisterDetailToolbarVirtualImageList(&freedWithoutUnregistering);
    }
    TZMPStyleManager::SetDarkMode(true);
    rc->StyleChanged(); // must not touch the freed list
    // The list that was unregistered before the switch keeps the light collection.
    EXPECT_EQ(gone.ImageCollection(), rc->imcIconDetailToolbarLight);
}

#include "images_guitest.moc"
