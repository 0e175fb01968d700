/*
 * Draws each action of a pop-up menu as a custom widget: a caption line with icon and shortcut, an
 * optional word-wrapped text below it, section titles on a darkened band, and separators as a thin
 * line. An action whose caption is "-" acts as a separator, and one starting with "- " acts as a
 * section title. The widget sizes itself from cached caption and content measures that sizeHint
 * adds up and paintEvent reuses. The caption height must be measured before the caption width,
 * which stays -1 until then. Selection follows the mouse, and the selected look fills gradients
 * from one shared set of colours.
 */
#include "ZMPXPExActnCtrls.h"

#include "ZMPActnList.h"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Converts the 0..255 lightness to a 0..240 scale with rounding, shifts it, clamps it and converts
// back. For example, lightness 128 gives 120, plus 19 is 139, which maps back to 148. Full white
// stays 255, because 240 + 19 is clamped to 240.
QColor AdjustLightness(const QColor& color, int luminance)
{
    int h, s, l, a;
    color.getHsl(&h, &s, &l, &a);
    // Lightness on the 0..240 scale of the luminance steps.
    int l240 = (l * 240 + 127) / 255 + luminance;
    l240 = std::clamp(l240, 0, 240);
    QColor r;
    // getHsl reports hue -1 for achromatic colours such as greys, so that hue is passed on as 0.
    r.setHsl(h < 0 ? 0 : h, s, (l240 * 255 + 120) / 240, a);
    return r;
}
} // namespace

QColor GetHighLightColor(const QColor& color, int luminance)
{
    return AdjustLightness(color, luminance);
}

QColor GetShadowColor(const QColor& color, int luminance)
{
    return AdjustLightness(color, luminance);
}

QColor ColorFromValue(uint32_t value)
{
    // The low byte becomes red, the next byte green and the third blue; the top byte is ignored.
    // For example, 0x0000FF gives pure red.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The caption gradient runs from the base colour to 19 steps lighter, and the content gradient
// from 10 steps darker back to the base. The selected item therefore brightens towards the bottom
// of its caption and darkens again at the top of its text.
TGradientColors::TGradientColors()
{
    const QColor base = ColorFromValue(15717318); // RGB 198, 211, 239
    FCaptionGradientStartColor = base;
    FContentGradientEndColor = base;
    FCaptionGradientEndColor = GetHighLightColor(base, 19);
    FContentGradientStartColor = GetShadowColor(base, -10);
}

// Function-local static, built on the first call and shared by every item widget that paints a
// selection.
TGradientColors& GradientColors()
{
    static TGradientColors colors;
    return colors;
}

// Mouse tracking and the hover attribute make enter and leave events arrive, and these drive the
// selection. Any change to the action re-asks the layout for the size and repaints. The cached
// measures re-measure themselves only when their texts differ.
TZMPXPExStyleRichContent::TZMPXPExStyleRichContent(QAction* action, QWidget* parent)
    : QWidget(parent), FAction(action)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    connect(action, &QAction::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString TZMPXPExStyleRichContent::Caption() const
{
    // Real separators report "-", so IsSeparator treats them the same as an action whose text is
    // just "-".
    return FAction->isSeparator() ? QStringLiteral("-") : FAction->text();
}

bool TZMPXPExStyleRichContent::IsSeparator() const
{
    return Caption() == QStringLiteral("-");
}

// A caption such as "- Files" marks a section title; a bare "-" does not, because it lacks the
// space.
bool TZMPXPExStyleRichContent::IsSectionTitle() const
{
    return Caption().startsWith(QStringLiteral("- "));
}

QString TZMPXPExStyleRichContent::GetSectionTitle() const
{
    // Removes single accelerator marks but keeps a doubled one as a literal ampersand. "&&" is
    // first swapped for a placeholder character so the removal cannot touch it. For example, "-
    // Save && &Load" gives "Save & Load".
    QString t = Caption().mid(2);
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(u'&');
    t.replace(u'\x01', u'&');
    return t;
}

bool TZMPXPExStyleRichContent::HasContent() const
{
    // For the program's own action class, the test is the hint, while the text shown is its long
    // part. So this can be true while GetContentText is empty; paintEvent then draws no text, but
    // the caption stays bold.
    if (auto* a = qobject_cast<TZMPAction*>(FAction))
        return !a->Hint().isEmpty();
    return !FAction->statusTip().isEmpty();
}

QString TZMPXPExStyleRichContent::GetContentText() const
{
    if (auto* a = qobject_cast<TZMPAction*>(FAction))
        return a->LongHint();
    return FAction->statusTip();
}

QString TZMPXPExStyleRichContent::DisplayCaption() const
{
    // Same accelerator-mark handling as GetSectionTitle, over the whole caption.
    QString t = Caption();
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(u'&');
    t.replace(u'\x01', u'&');
    return t;
}

QFont TZMPXPExStyleRichContent::CaptionFont() const
{
    QFont f = font();
    // A bold caption marks items that carry text below them.
    if (HasContent())
        f.setBold(true);
    return f;
}

void TZMPXPExStyleRichContent::CalcShortCutBounds()
{
    const QKeySequence sc = FAction->shortcut();
    // Skips measuring while the shortcut is the one already measured. The measure uses the caption
    // font, so a bold caption gives a wider shortcut.
    if (FBoundsCalculated && sc == FShortCut)
        return;
    FShortCut = sc;
    const QFontMetrics fm(CaptionFont());
    const QString text = sc.toString(QKeySequence::NativeText);
    FShortCutWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    FShortCutHeight = text.isEmpty() ? 0 : fm.height();
    FBoundsCalculated = true;
}

int TZMPXPExStyleRichContent::GetCaptionHeight()
{
    const QString caption = Caption();
    // The cached height is reused while the caption matches the measured one regardless of case.
    if (FCaptionHeight >= 0 && caption.compare(FCaptionText, Qt::CaseInsensitive) == 0)
        return FCaptionHeight;
    FCaptionText = caption;
    if (IsSeparator()) {
        // A separator is a fixed 3 pixels high and gets no width reset.
        FCaptionHeight = 3;
        return FCaptionHeight;
    }
    const QFontMetrics fm(CaptionFont());
    int h = fm.height();
    if (!FAction->shortcut().isEmpty()) {
        CalcShortCutBounds();
        h = std::max(h, FShortCutHeight);
    }
    // Items without text below get 3 extra pixels, then a minimum of 22 applies. For example, a
    // font height of 16 gives 19, which is raised to 22.
    if (!HasContent())
        h += 3;
    FCaptionHeight = std::max(h, 22);
    // Forces GetCaptionWidth to re-measure whenever the height is re-measured.
    FCaptionWidth = -1;
    return FCaptionHeight;
}

int TZMPXPExStyleRichContent::GetCaptionWidth()
{
    // No width until GetCaptionHeight has run, because that call sets up the cache this one
    // depends on.
    if (FCaptionHeight < 0)
        return -1;
    if (FCaptionWidth >= 0)
        return FCaptionWidth;
    const QFontMetrics fm(CaptionFont());
    int w = fm.horizontalAdvance(DisplayCaption());
    if (!FAction->shortcut().isEmpty()) {
        CalcShortCutBounds();
        // Leaves a 25-pixel gap between the caption and the right-aligned shortcut.
        w += FShortCutWidth + 25;
    }
    FCaptionWidth = w;
    return FCaptionWidth;
}

int TZMPXPExStyleRichContent::GetContentWidth()
{
    // Text below a caption wraps at no less than 254 pixels, even for short captions.
    return std::max(GetCaptionWidth(), 254);
}

int TZMPXPExStyleRichContent::GetContentHeight()
{
    if (!HasContent())
        return 0;
    const QString text = GetContentText();
    if (FContentHeight >= 0 && text.compare(FContentText, Qt::CaseInsensitive) == 0)
        return FContentHeight;
    FContentText = text;
    const QFontMetrics fm(font());
    // The 100000-pixel-high box leaves the height unbounded, so only the width limits the word
    // wrapping. The extra 3 pixels pad the bottom.
    const QRect r = fm.boundingRect(QRect(0, 0, GetContentWidth(), 100000), Qt::TextWordWrap, text);
    FContentHeight = r.height() + 3;
    return FContentHeight;
}

QSize TZMPXPExStyleRichContent::sizeHint() const
{
    // The measures fill caches, so the const method casts away constness to reach them.
    auto* self = const_cast<TZMPXPExStyleRichContent*>(this);
    const int h = self->GetCaptionHeight() + self->GetContentHeight();
    // FLeftMargin reserves the icon column on the left. Items with text below use the wider
    // content width.
    const int w = HasContent() ? self->GetContentWidth() + FLeftMargin : self->GetCaptionWidth() + FLeftMargin;
    // A visible widget never asks to be narrower than it already is. This keeps items in a menu
    // from shrinking back after the menu has widened them.
    return QSize(std::max(width() > 0 && isVisible() ? width() : 0, w), h);
}

void TZMPXPExStyleRichContent::SetSelected(bool v)
{
    // Unchanged state skips the repaint.
    if (FSelected == v)
        return;
    FSelected = v;
    update();
}

void TZMPXPExStyleRichContent::enterEvent(QEnterEvent* event)
{
    SetSelected(true);
    QWidget::enterEvent(event);
}

void TZMPXPExStyleRichContent::leaveEvent(QEvent* event)
{
    SetSelected(false);
    QWidget::leaveEvent(event);
}

void TZMPXPExStyleRichContent::mouseReleaseEvent(QMouseEvent* event)
{
    // Disabled actions, separators and section titles ignore clicks.
    if (event->button() == Qt::LeftButton && FAction->isEnabled() && !IsSeparator() && !IsSectionTitle()) {
        // Walks up the parents to close the nearest enclosing menu before the action is triggered.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                menu->close();
                break;
            }
        FAction->trigger();
    }
    QWidget::mouseReleaseEvent(event);
}

void TZMPXPExStyleRichContent::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor bar = palette().color(QPalette::Window);
    const int captionHeight = GetCaptionHeight();
    const QRect r = rect();
    const bool enabled = FAction->isEnabled();
    // Background
    if (IsSectionTitle()) {
        p.fillRect(r, GetShadowColor(bar, -10));
        p.setPen(GetShadowColor(bar, -50));
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    } else if (FSelected && enabled && !IsSeparator()) {
        TGradientColors& g = GradientColors();
        // The caption and content parts get separate vertical gradients. The content part is drawn
        // only when the widget is taller than its caption.
        QLinearGradient cap(0, r.top(), 0, r.top() + captionHeight);
        cap.setColorAt(0, g.FCaptionGradientStartColor);
        cap.setColorAt(1, g.FCaptionGradientEndColor);
        p.fillRect(QRect(r.left(), r.top(), r.width(), captionHeight), cap);
        if (r.height() > captionHeight) {
            QLinearGradient con(0, r.top() + captionHeight, 0, r.bottom());
            con.setColorAt(0, g.FContentGradientStartColor);
            con.setColorAt(1, g.FContentGradientEndColor);
            p.fillRect(QRect(r.left(), r.top() + captionHeight, r.width(), r.height() - captionHeight), con);
        }
        p.setPen(palette().color(QPalette::Highlight));
        // The rectangle is shrunk by one pixel so that the right and bottom edges of the outline
        // fall inside the widget.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        p.fillRect(r, bar);
        if (IsSeparator()) {
            p.setPen(palette().color(QPalette::Mid));
            // A separator is only a line at mid-height, starting at the left margin, so painting
            // ends here.
            p.drawLine(FLeftMargin, r.height() / 2, r.right() - 2, r.height() / 2);
            return;
        }
    }
    // Caption
    const QColor textColor = FSelected && enabled && !IsSectionTitle()
                                 ? QColor(Qt::black)
                                 : palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    // Black text is used on the selected gradient; otherwise the palette's text colour for the
    // enabled or disabled state is used.
    p.setPen(textColor);
    if (IsSectionTitle()) {
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        // Section titles are drawn bold from x = 4, with no icon and no shortcut.
        p.drawText(QRect(4, 0, r.width() - 4, captionHeight), Qt::AlignVCenter | Qt::AlignLeft, GetSectionTitle());
        return;
    }
    // The caption moves one pixel left when it is bold.
    const int captionLeft = HasContent() ? FLeftMargin - 1 : FLeftMargin;
    p.setFont(CaptionFont());
    p.drawText(QRect(captionLeft, 0, r.width() - captionLeft - 4, captionHeight), Qt::AlignVCenter | Qt::AlignLeft,
               DisplayCaption());
    // The shortcut shares the caption's box but is right-aligned 8 pixels from the edge.
    if (!FAction->shortcut().isEmpty())
        p.drawText(QRect(captionLeft, 0, r.width() - captionLeft - 8, captionHeight), Qt::AlignVCenter | Qt::AlignRight,
                   FAction->shortcut().toString(QKeySequence::NativeText));
    // A 16 by 16 icon is centred vertically in the caption. With a caption height of 22, it is
    // drawn from y = 3.
    if (!FAction->icon().isNull())
        FAction->icon().paint(&p, QRect(6, (captionHeight - 16) / 2, 16, 16), Qt::AlignCenter,
                              enabled ? QIcon::Normal : QIcon::Disabled);
    // Content
    const QString content = HasContent() ? GetContentText() : QString();
    // The text below starts under the caption and is drawn unclipped in a box sized by the cached
    // content measures.
    if (!content.isEmpty()) {
        p.setFont(font());
        p.drawText(QRect(captionLeft, captionHeight, GetContentWidth(), GetContentHeight()),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, content);
    }
}
