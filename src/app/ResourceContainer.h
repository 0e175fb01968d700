#pragma once
// The program's shared image collections. Windows register their toolbar image lists
// here and take their images from one place; the detail-toolbar lists switch between
// the light and the dark drawings when the style changes.
//
// Every image is one of the program's own SVG drawings (made in ResourceContainer.cpp).
#include <QList>
#include <QObject>

class TImageCollection;
class TZMPVirtualImageList;

class TResourceContainer : public QObject {
    Q_OBJECT
public:
    explicit TResourceContainer(QObject* owner = nullptr);
    ~TResourceContainer() override;

    TImageCollection* imcIconFormButtons;
    TImageCollection* imcIconDetailToolbarLight;
    TImageCollection* imcIconDetailToolbarDark;
    TImageCollection* imcWizardSplash;
    TImageCollection* imcWizardStep;
    TImageCollection* imcConnectionSplash;
    TImageCollection* imcIconMainButtons;

    // The list takes imcIconFormButtons and is remembered (once).
    void RegisterToolbarVirtualImageList(TZMPVirtualImageList* imageList);
    // The list takes the dark or light detail collection by the style's mode and is
    // remembered (once).
    void RegisterDetailToolbarVirtualImageList(TZMPVirtualImageList* imageList);
    void UnregisterToolbarVirtualImageList(TZMPVirtualImageList* imageList);
    void UnregisterDetailToolbarVirtualImageList(TZMPVirtualImageList* imageList);
    // Every registered list takes its collection again for the current mode.
    void StyleChanged();

    const QList<TZMPVirtualImageList*>& ToolbarVILList() const { return FToolbarVILList; }
    const QList<TZMPVirtualImageList*>& DetailToolbarVILList() const { return FDetailToolbarVILList; }

private:
    void Forget(QObject* list);
    QList<TZMPVirtualImageList*> FToolbarVILList;
    QList<TZMPVirtualImageList*> FDetailToolbarVILList;
};

// The one image container, made at its first use and freed with the application
// (or by FreeResourceContainer).
TResourceContainer* ResourceContainer();
void FreeResourceContainer();
