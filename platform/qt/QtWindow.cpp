/*
 * Runs the program's window on Qt: it turns key and pointer events into calls on one client and
 * shows what that client draws through a back buffer. Invalid areas gather under a mutex, a queued
 * flush moves them to the user-interface thread, and a paint brings the buffer up to date before
 * copying it out. Native editors are child widgets over that picture and hand back the keys they
 * do not keep. Menus run in a nested event loop, with the open ones in a list, so other calls can
 * arrive, and even the client can go, while one is up.
 */
#include "platform/qt/QtWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <string>
#include <utility>

#include "core/Text.h"
#include "platform/PointerClassifier.h"

namespace zavrik::platform {
namespace {

QRect ToQRect(const Rect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

// Right and bottom are exclusive in Rect, so they are built from the size: x 10 and width 5 give
// 15, where QRect::right() would say 14.
Rect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QString ToQString(WStringView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

WString FromQString(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// The cast cuts towards zero: 12.9 gives 12 and -0.5 gives 0.
Point ToPoint(const QPointF& p) {
    return {static_cast<int>(p.x()), static_cast<int>(p.y())};
}

// The Windows-style key code the views know a key by; 0 for keys they never see as key
// events.
uint32_t VirtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<uint32_t>(key);  // upper-case ASCII in both
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        // F1 gives 0x70 and F24 gives 0x87. The window and the editors sort out F1 and F2 as soft
        // keys before they ask here.
        return static_cast<uint32_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 0x10;
        case Qt::Key_Control:
            return 0x11;
        case Qt::Key_Alt:
            return 0x12;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

// Keys that arrive as a character only: Escape is the Back key, the page and volume keys
// are the two volume keys of a handheld. 0 for other keys.
uint32_t CharacterKey(int key) {
    // Escape and Back give 8, the character Backspace sends too. Backspace is also reported as a
    // key going down; these two are not.
    switch (key) {
        case Qt::Key_Escape:
        case Qt::Key_Back:
            return 8;
        case Qt::Key_PageUp:
        case Qt::Key_VolumeUp:
            return 117;
        case Qt::Key_PageDown:
        case Qt::Key_VolumeDown:
            return 118;
        default:
            return 0;
    }
}

// The soft key a key presses, or -1.
int SoftKeyOf(int key) {
    switch (key) {
        case Qt::Key_F1:
        case Qt::Key_Context1:
            return 0;
        case Qt::Key_F2:
        case Qt::Key_Context2:
            return 1;
        default:
            return -1;
    }
}

// What an editor leaves to the window: focus navigation, Back and the soft keys.
bool WindowKeyInEditor(int key) {
    // The page keys are left out although CharacterKey knows them, so in an editor they keep
    // moving through its text.
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape ||
           key == Qt::Key_Back || key == Qt::Key_VolumeUp || key == Qt::Key_VolumeDown ||
           SoftKeyOf(key) >= 0;
}

// The text a named key types, as a keyboard would give it.
QString KeyText(int key) {
    // SendKey puts this text into the events it makes. A key without an entry, such as Left or F5,
    // types nothing.
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("\r");
        case Qt::Key_Tab:
            return QStringLiteral("\t");
        case Qt::Key_Backspace:
            return QStringLiteral("\b");
        case Qt::Key_Escape:
            return QString(QChar(0x1B));
        case Qt::Key_Space:
            return QStringLiteral(" ");
        case Qt::Key_Delete:
            return QString(QChar(0x7F));
        default:
            return {};
    }
}

// The Qt key a typed character comes with: letters by their upper case, as keyboards do.
int KeyOfCharacter(const QString& text) {
    // Typed 'a' gives 0x41, which is Qt::Key_A, and '5' gives 0x35. A surrogate pair or a control
    // character gives 0, and the event then carries its meaning in the text alone.
    if (text.size() != 1) {
        return 0;
    }
    const QChar c = text.front().toUpper();
    return c.unicode() >= 0x20 ? c.unicode() : 0;
}

}  // namespace

// The top-level widget: it hands Qt's events to the window.
class QtWindowWidget final : public QWidget {
    Q_OBJECT

public:
    explicit QtWindowWidget(QtWindow& owner) : owner_(owner) {
        // Every pixel comes from the back buffer: nothing to clear first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
    }

public slots:
    // Other threads ask for the flush by this slot's name: what they hand over then passes
    // only through the window's own mutex, where ThreadSanitizer sees it.
    void Flush() { owner_.FlushDirty(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // A minimised window is not drawn (some platforms still expose it); what is invalid
        // stays so until it comes back.
        if (!isMinimized()) {
            owner_.Paint(event->region());
        }
    }
    void resizeEvent(QResizeEvent*) override { owner_.Resized(); }
    void keyPressEvent(QKeyEvent* event) override {
        // Tried first, so that a Ctrl letter with a command does not also reach the client as a
        // key going down. Its release is still reported by keyReleaseEvent.
        if (event->modifiers().testFlag(Qt::ControlModifier) && owner_.Accelerate(event->key())) {
            return;
        }
        owner_.KeyPressed(event->key(), event->text(), event->isAutoRepeat());
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        owner_.KeyReleased(event->key(), event->isAutoRepeat());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // A press on the views takes the keyboard from an editor, made-up presses too.
            setFocus(Qt::MouseFocusReason);
            owner_.MousePressed(ToPoint(event->position()));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Moves with the left button up are dropped, so the client hears of dragging and not of
        // hovering.
        if ((event->buttons() & Qt::LeftButton) != 0) {
            owner_.MouseMoved(ToPoint(event->position()));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            owner_.MouseReleased(ToPoint(event->position()));
        }
    }
    // Qt sends this in place of the second press of a quick pair, so the window has to treat it as
    // a press too, or the release after it would have no beginning.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            owner_.MouseDoubleClicked(ToPoint(event->position()));
        }
    }
    // Tab is the frame's focus navigation, not Qt's.
    bool focusNextPrevChild(bool) override { return false; }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; what closing means is left to the callback,
        // and without one the request does nothing.
        event->ignore();
        if (owner_.onClose) {
            owner_.onClose();
        }
    }
    void showEvent(QShowEvent*) override { owner_.ShownChanged(!isMinimized()); }
    void hideEvent(QHideEvent*) override { owner_.ShownChanged(false); }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange) {
            owner_.Activated(isActiveWindow());
        } else if (event->type() == QEvent::WindowStateChange) {
            // Show, hide and state events can report the same state twice; ShownChanged drops the
            // repeats.
            owner_.ShownChanged(isVisible() && !isMinimized());
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if ((change->oldState() & Qt::WindowMinimized) != 0 && !isMinimized()) {
                // paintEvent skipped its work while the window was minimised, so a full repaint is
                // asked for on the way back.
                update();
            }
            if (isMinimized() && owner_.onMinimized && owner_.onMinimized()) {
                // Hidden after the state change has been handled; Raise brings it back.
                QTimer::singleShot(0, this, [this] { hide(); });
            }
        }
        QWidget::changeEvent(event);
    }

private:
    QtWindow& owner_;
};

namespace {

// The program's context menu for an editor, when it has one; the point goes over in the
// window's client coordinates.
bool ProgramMenu(QtWindow& window, const EditControl::MenuHook& hook, QContextMenuEvent* event) {
    // Goes through the global point because the event's own position is relative to the editor.
    // With no hook, or when the hook answers false, the caller falls back to Qt's own menu.
    if (!hook || !hook(ToPoint(QPointF(window.Widget()->mapFromGlobal(event->globalPos()))))) {
        return false;
    }
    event->accept();
    return true;
}

}  // namespace

// The native editor: Tab, Back and the soft keys go to the window instead of the text.
class QtEditorWidget final : public QPlainTextEdit {
public:
    QtEditorWidget(QtWindow& window, QWidget* parent) : QPlainTextEdit(parent), window_(window) {}
    void SetMargins(int left, int right) { setViewportMargins(left, 0, right, 0); }
    EditControl::KeyHook hook;
    EditControl::MenuHook menuHook;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The window's keys go first, so the hook is not asked about them; the hook comes next,
        // and what it refuses reaches the text. Accepting the event keeps Qt from passing the same
        // key on to the parent widget, which would report it a second time.
        if (WindowKeyInEditor(event->key())) {
            window_.WindowKeyPressed(event->key(), event->isAutoRepeat());
            event->accept();
            return;
        }
        if (hook && Hooked(event)) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    // A popup menu takes the keyboard only while it is open (some platforms make it the
    // active window for that time); the editor keeps the focus for the window, so the
    // program is told of neither change.
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        // The mark is cleared as it is read, so it silences one return of the focus. If it stayed
        // set, the next real change would go unreported.
        if (std::exchange(lentToPopup_, false) || event->reason() == Qt::PopupFocusReason) {
            return;
        }
        if (hook) {
            hook(EditControl::kHookFocus, 1);
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        // A menu does not take the focus with the popup reason on each platform, so an open popup
        // counts as well.
        if (event->reason() == Qt::PopupFocusReason ||
            QApplication::activePopupWidget() != nullptr) {
            lentToPopup_ = true;
            return;
        }
        if (hook) {
            hook(EditControl::kHookFocus, 0);
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (ProgramMenu(window_, menuHook, event)) {
            return;
        }
        QPlainTextEdit::contextMenuEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (WindowKeyInEditor(event->key())) {
            window_.KeyReleased(event->key(), event->isAutoRepeat());
            event->accept();
            return;
        }
        QPlainTextEdit::keyReleaseEvent(event);
        // The press was the editor's: its release is not the window's either.
        event->accept();
    }

private:
    // An accelerator, then the key as the window reports keys, then the character it types.
    bool Hooked(QKeyEvent* event) {
        // The hook gets the window's event codes: pressing 'a' offers 0 with 0x41 and, if that is
        // refused, 2 with 0x61. Ctrl+B offers the accelerator 0x42 and then 0 with 0x42; its text
        // is a control character, below 0x20, so no character follows. The first true answer ends
        // the search and keeps the key from the text.
        const int key = event->key();
        if (event->modifiers().testFlag(Qt::ControlModifier) && key >= Qt::Key_A &&
            key <= Qt::Key_Z &&
            hook(EditControl::kHookAccelerator, static_cast<uint32_t>(u'A' + (key - Qt::Key_A)))) {
            return true;
        }
        if (const uint32_t code = VirtualKey(key); code != 0 && hook(0, code)) {
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            return hook(2, 13);
        }
        const QString text = event->text();
        // Text of two units, such as a surrogate pair, is not offered as a character and goes on
        // to the editor.
        return text.size() == 1 && text.front().unicode() >= 0x20 &&
               hook(2, text.front().unicode());
    }

    QtWindow& window_;
    bool lentToPopup_ = false;
};

// The single-line and password editor: Up, Down and Enter go to the window as well, so
// that the frame moves between a form's fields and the form takes Enter as its command.
class QtLineWidget final : public QLineEdit {
public:
    QtLineWidget(QtWindow& window, QWidget* parent) : QLineEdit(parent), window_(window) {}
    EditControl::MenuHook menuHook;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (ProgramMenu(window_, menuHook, event)) {
            return;
        }
        QLineEdit::contextMenuEvent(event);
    }
    static bool WindowKey(int key) {
        return WindowKeyInEditor(key) || key == Qt::Key_Up || key == Qt::Key_Down ||
               key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (WindowKey(event->key())) {
            window_.WindowKeyPressed(event->key(), event->isAutoRepeat());
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (WindowKey(event->key())) {
            window_.KeyReleased(event->key(), event->isAutoRepeat());
        } else {
            QLineEdit::keyReleaseEvent(event);
        }
        // Accepted on both paths, so that Qt does not pass the release on to the window widget,
        // which would report it to the client again.
        event->accept();
    }

private:
    QtWindow& window_;
};

// A multi-line editor until a single-line mode is asked for; then a line editor takes its
// place with the same text, geometry, font, margins and visibility.
class QtEditControl final : public EditControl {
public:
    QtEditControl(QtWindow& window, int id)
        : window_(window), id_(id), editor_(new QtEditorWidget(window, window.widget_.get())) {
        editor_->hide();
        // The editor is the connection's context object, so the connection ends with it and cannot
        // call into this object afterwards.
        QObject::connect(editor_, &QPlainTextEdit::textChanged, editor_, [this] { Changed(); });
    }
    ~QtEditControl() override {
        // A QPointer turns null when Qt's parent has already deleted the widget, so neither one is
        // deleted twice.
        delete editor_.data();
        delete line_.data();
    }
    QtEditControl(const QtEditControl&) = delete;
    QtEditControl& operator=(const QtEditControl&) = delete;

    void SetKeyHook(KeyHook hook) override { editor_->hook = std::move(hook); }
    void SetMenuHook(MenuHook hook) override {
        if (line_ != nullptr) {
            line_->menuHook = hook;
        }
        editor_->menuHook = hook;
        // Kept as well as handed out, so that a line editor made later by SetMode gets the same
        // hook.
        menuHook_ = std::move(hook);
    }
    // A line editor exists just while a single-line mode is set, and line_ turns null when it is
    // deleted. That one test tells which widget is live, and the methods below choose by it too.
    QWidget* Widget() const {
        return line_ != nullptr ? static_cast<QWidget*>(line_.data()) : editor_.data();
    }
    void Insert(const QString& text) {
        if (line_ != nullptr) {
            line_->insert(text);
        } else {
            editor_->insertPlainText(text);
        }
    }

    int Id() const override { return id_; }
    void SetText(const WString& text) override {
        if (line_ != nullptr) {
            line_->setText(ToQString(text));
        } else {
            editor_->setPlainText(ToQString(text));
        }
    }
    WString GetText() const override {
        return FromQString(line_ != nullptr ? line_->text() : editor_->toPlainText());
    }
    void GetSelection(int& start, int& end) const override {
        if (line_ != nullptr) {
            if (line_->hasSelectedText()) {
                start = line_->selectionStart();
                end = line_->selectionEnd();
            } else {
                // Without a selection both ends are the caret.
                start = end = line_->cursorPosition();
            }
            return;
        }
        const QTextCursor cursor = editor_->textCursor();
        start = cursor.selectionStart();
        end = cursor.selectionEnd();
    }
    void SetSelection(int start, int end) override {
        const int size = static_cast<int>(GetText().size());
        // -1 (or anything past the end) stands for the end.
        auto place = [size](int at) { return at < 0 || at > size ? size : at; };
        if (line_ != nullptr) {
            // QLineEdit takes a start and a length: 2 to 5 becomes 2 and 3. Start 0 with end -1
            // selects the whole text.
            line_->setSelection(place(start), place(end) - place(start));
            return;
        }
        QTextCursor cursor = editor_->textCursor();
        // The first call moves anchor and caret together, the second moves the caret alone, so the
        // selection is anchored at start and the caret stands at end.
        cursor.setPosition(place(start));
        cursor.setPosition(place(end), QTextCursor::KeepAnchor);
        editor_->setTextCursor(cursor);
    }
    void ReplaceSelection(const WString& text) override {
        if (line_ != nullptr) {
            line_->insert(ToQString(text));
        } else {
            // textCursor gives a copy, but it edits the editor's own document, and inserting
            // through it replaces the selected text.
            editor_->textCursor().insertText(ToQString(text));
        }
    }
    void SetFont(const Font* font) override {
        // A null font, or one that cannot be resolved, sets the default QFont.
        const QtFont* resolved = font == nullptr ? nullptr : window_.fonts_.Resolve(*font);
        Widget()->setFont(resolved == nullptr ? QFont() : resolved->NativeFont());
    }
    void SetMargins(int left, int right) override {
        if (line_ != nullptr) {
            line_->setTextMargins(left, 0, right, 0);
        } else {
            editor_->SetMargins(left, right);
        }
        // Remembered so that a line editor made later starts with the same margins.
        margins_ = {left, right};
    }
    void SetRect(const Rect& rect) override { Widget()->setGeometry(ToQRect(rect)); }
    Rect GetRect() const override { return FromQRect(Widget()->geometry()); }
    void Show(bool on) override { Widget()->setVisible(on); }
    // Asks about the editor's own state: isVisible would be false for an editor that is switched
    // on in a window not shown yet.
    bool IsVisible() const override { return !Widget()->isHidden(); }
    void SetFocus() override { Widget()->setFocus(Qt::OtherFocusReason); }
    // The window's focusWidget remembers its child while another window is active, so the editor
    // still counts as focused then.
    bool HasFocus() const override { return window_.widget_->focusWidget() == Widget(); }
    void Cut() override {
        if (line_ != nullptr) {
            line_->cut();
        } else {
            editor_->cut();
        }
    }
    void Copy() override {
        if (line_ != nullptr) {
            line_->copy();
        } else {
            editor_->copy();
        }
    }
    void Paste() override {
        if (line_ != nullptr) {
            line_->paste();
        } else {
            editor_->paste();
        }
    }
    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    void SetMode(uint32_t mode) override {
        if (mode == mode_) {
            return;
        }
        mode_ = mode;
        if (mode == kEditMultiLine) {
            // Back to the multi-line editor; the line editor's text comes along.
            if (line_ != nullptr) {
                const QString text = line_->text();
                const QRect geometry = line_->geometry();
                const bool visible = line_->isVisible();
                // Its state is read before the delete, and the delete comes before the text is
                // set: setPlainText raises the change signal, and whoever answers it should
                // already find the multi-line editor live.
                delete line_.data();
                editor_->setPlainText(text);
                editor_->setGeometry(geometry);
                editor_->setVisible(visible);
            }
            return;
        }
        if (line_ == nullptr) {
            line_ = new QtLineWidget(window_, window_.widget_.get());
            line_->setText(editor_->toPlainText());
            line_->setGeometry(editor_->geometry());
            line_->setFont(editor_->font());
            line_->setTextMargins(margins_.first, 0, margins_.second, 0);
            line_->setVisible(!editor_->isHidden());
            line_->menuHook = menuHook_;
            editor_->hide();
            // Clearing raises the old editor's change signal. line_ is set by now, so a listener
            // that asks for the text gets the text that was carried over.
            editor_->clear();
            QObject::connect(line_, &QLineEdit::textChanged, line_, [this] { Changed(); });
        }
        // Done for an existing line editor too, so going from plain to password keeps the widget
        // and its text and changes how it is shown.
        line_->setEchoMode((mode & kEditPassword) != 0 ? QLineEdit::Password : QLineEdit::Normal);
    }
    uint32_t Mode() const override { return mode_; }

private:
    // Two listeners hear of a change: first the editor's own callback, then the window's client,
    // as event 3 with this id.
    void Changed() {
        if (onChange_) {
            onChange_();
        }
        window_.EditorChanged(id_);
    }

    QtWindow& window_;
    const int id_;
    QPointer<QtEditorWidget> editor_;
    QPointer<QtLineWidget> line_;
    std::function<void()> onChange_;
    std::pair<int, int> margins_{0, 0};
    uint32_t mode_ = kEditMultiLine;
    MenuHook menuHook_;
};

// One open popup (the top-level one or a submenu): its QMenu, the menu with the states the
// client gave it, and the submenus made for its popup items.
struct QtWindow::OpenPopup {
    // Not owned by this struct. For the top-level popup it points to the QMenu on Track's stack;
    // for a submenu, to one that FillPopup or Track deletes.
    QMenu* qmenu = nullptr;
    Menu menu;
    // The top-level popup points to itself here, so a choice made at any depth ends up in one
    // place.
    OpenPopup* root = nullptr;
    OpenPopup* parent = nullptr;
    // The place of the opening item in parent->menu.items, through which SubmenuShowing writes new
    // states back.
    size_t indexInParent = 0;
    uint16_t chosen = 0;  // the root's choice
    // Its function holds plain pointers to the item faces, so FillPopup cuts it before it deletes
    // them.
    QMetaObject::Connection hoverRepaint;
    std::vector<std::unique_ptr<OpenPopup>> children;
};

// An owner-drawn menu item: measured and painted by the window's client, selected while it
// is its menu's active action.
class QtMenuItemWidget final : public QWidget {
public:
    QtMenuItemWidget(QtWindow& window, QMenu* menu, const MenuItem& item)
        : window_(window), menu_(menu), item_(item) {
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void SetAction(QAction* action) { action_ = action; }
    bool Selectable() const { return item_.enabled && !item_.separator; }

    QSize sizeHint() const override {
        // Held to at least 1 by 1, so an item measured as empty still has a face.
        const Size size = window_.MeasureMenuItem(item_);
        return {std::max(size.cx, 1), std::max(size.cy, 1)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        // The menu's active action decides, so moving by keyboard and by pointer highlight an item
        // in the same way.
        const bool selected = Selectable() && menu_->activeAction() == action_;
        window_.DrawMenuItem(image, item_, selected);
        QPainter(this).drawImage(0, 0, image);
    }
    void enterEvent(QEnterEvent*) override {
        if (Selectable()) {
            menu_->setActiveAction(action_);
        }
    }
    void mouseMoveEvent(QMouseEvent*) override {
        // Needed besides enterEvent: after the keyboard has moved the selection away, a pointer
        // already inside this face takes it back with its next move.
        if (Selectable() && menu_->activeAction() != action_) {
            menu_->setActiveAction(action_);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // An item that opens a submenu is no choice in itself, so letting go on it does nothing
        // here.
        if (event->button() == Qt::LeftButton && Selectable() && !item_.popup) {
            window_.ChooseFromOpenMenu(item_.id);
        }
    }

private:
    QtWindow& window_;
    QMenu* menu_;
    QAction* action_ = nullptr;
    const MenuItem item_;
};

QtWindow::QtWindow(QtFontCache& fonts, Size clientSize)
    : fonts_(fonts),
      widget_(std::make_unique<QtWindowWidget>(*this)),
      measurer_(std::make_unique<QtDeviceContext>(Size{1, 1}, fonts)),
      classifier_(std::make_unique<platform::PointerClassifier>([this](int event, Point point) {
          if (client_ != nullptr) {
              client_->OnPointer(event, point);
          }
      })) {
    // At least one pixel each way, so that the back buffer is a valid image.
    size_ = {std::max(clientSize.cx, 1), std::max(clientSize.cy, 1)};
    back_ = QImage(size_.cx, size_.cy, QImage::Format_RGB32);
    back_.fill(Qt::white);
    // The whole window starts out invalid, so the first paint asks the client for the full picture
    // and not just for the exposed part.
    invalid_ = QRegion(0, 0, size_.cx, size_.cy);
    widget_->resize(size_.cx, size_.cy);
}

QtWindow::~QtWindow() {
    // Nothing reaches the client while the widgets go (focus and hide events).
    client_ = nullptr;
    onClose = nullptr;
    onShownChanged = nullptr;
    onFirstPaint = nullptr;
    for (auto& [id, timer] : timers_) {
        delete timer;
    }
    timers_.clear();
    // The editors go while widget_ still stands: it is their Qt parent, and their methods use it.
    edits_.clear();
    widget_.reset();
}

void QtWindow::SetClient(WindowClient* client) {
    client_ = client;
    // The client decides the bar's height, so it is found again for a new one and drops to zero
    // without one. The client hears OnSize from this if the height changes.
    UpdateBarHeight();
    InvalidateAll();
}

QWidget* QtWindow::Widget() {
    return widget_.get();
}

void QtWindow::Show(bool minimised) {
    if (minimised) {
        widget_->showMinimized();
        return;
    }
    // The program may have asked for the whole screen before the window was first shown.
    if (fullScreen_) {
        widget_->showFullScreen();
    } else {
        widget_->showNormal();
    }
}

void QtWindow::Raise() {
    // An open popup keeps the input to itself: close it, choosing nothing, so that the
    // window can come to the front.
    for (auto open = popups_.rbegin(); open != popups_.rend(); ++open) {
        (*open)->qmenu->hide();
    }
    if (widget_->isMinimized()) {
        // Clearing just this bit keeps a maximised or full-screen state for the return.
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    }
    widget_->show();
    widget_->raise();
    widget_->activateWindow();
}

void QtWindow::Minimize() {
    widget_->showMinimized();
}

void QtWindow::SetFullScreen(bool on) {
    fullScreen_ = on;
    if (on) {
        widget_->showFullScreen();
    } else if (widget_->isFullScreen()) {
        // Reached if the window really fills the screen: showNormal would otherwise bring up a
        // hidden window on a call that changes nothing.
        widget_->showNormal();
    }
}

QImage QtWindow::Screenshot() {
    // Brings the back buffer up to date first, even for a hidden window, so the copy holds no
    // stale areas.
    Update();
    QImage image = back_.copy();
    // The native editors lie over the drawn picture: the shot shows them as the user sees
    // them.
    QPainter painter(&image);
    // Direct children are enough, as rendering an editor draws the widgets inside it too.
    for (QWidget* child : widget_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            child->render(&painter, child->pos());
        }
    }
    return image;
}

void QtWindow::ResizeClient(int width, int height) {
    widget_->resize(std::max(width, 1), std::max(height, 1));
    // A hidden widget only hears of its new size when it is shown.
    Resized();
}

// Invalidation and painting

void QtWindow::Invalidate(const Rect& rect) {
    if (rect.Empty()) {
        return;
    }
    // Clipped to the window on the user-interface thread, which owns the size.
    std::lock_guard lock(dirtyMutex_);
    dirty_ += ToQRect(rect);
    QueueFlushLocked();
}

void QtWindow::InvalidateAll() {
    std::lock_guard lock(dirtyMutex_);
    dirtyAll_ = true;
    QueueFlushLocked();
}

void QtWindow::QueueFlushLocked() {
    // One queued flush serves the areas gathered until it runs, so a hundred invalidations in a
    // row post once. FlushDirty empties the region and clears this mark under the same lock; an
    // area added after that posts a new flush, and none is left behind.
    if (flushQueued_) {
        return;
    }
    flushQueued_ = true;
    // Posting is thread-safe; the call runs on the widget's (the user-interface) thread.
    QMetaObject::invokeMethod(widget_.get(), "Flush", Qt::QueuedConnection);
}

void QtWindow::FlushDirty() {
    const QRect full(0, 0, size_.cx, size_.cy);
    QRegion taken;
    {
        std::lock_guard lock(dirtyMutex_);
        // dirtyAll_ is turned into a rectangle here and not at the call, so it covers the size the
        // window has now. Parts of dirty_ outside the window fall away.
        taken = std::exchange(dirtyAll_, false) ? QRegion(full) : dirty_.intersected(full);
        dirty_ = QRegion();
        flushQueued_ = false;
    }
    if (!taken.isEmpty()) {
        // invalid_ is used on the user-interface thread, so it is joined outside the lock. The
        // update just asks Qt for a later paint, which takes the painted part out of it again.
        invalid_ += taken;
        widget_->update(taken);
    }
}

void QtWindow::Update() {
    // Takes over the gathered areas now instead of waiting for the queued flush, which then finds
    // nothing new.
    FlushDirty();
    if (invalid_.isEmpty()) {
        return;
    }
    if (widget_->isVisible()) {
        // repaint runs the paint event before it returns, and Paint takes what it drew out of
        // invalid_. What is left after it was not painted by Qt.
        widget_->repaint(invalid_);
    }
    // Not on the screen yet (hidden, or not exposed): the back buffer is brought up to date
    // now and shown by the next paint, which the flush has asked for.
    if (!invalid_.isEmpty()) {
        PaintBack(invalid_.boundingRect());
        // An area the client invalidates while it paints goes to dirty_ and not here, so clearing
        // this does not lose it.
        invalid_ = QRegion();
    }
}

void QtWindow::PaintBack(const QRect& area) {
    const Rect full{0, 0, size_.cx, size_.cy};
    const Rect part = FromQRect(area).Intersect(full);
    if (part.Empty() || client_ == nullptr) {
        return;
    }
    QtDeviceContext dc(back_, fonts_);
    // The views and the bar are painted apart, each under its own clip, so neither draws over the
    // other. In a window 400 high with a bar of 40, the views own 0 to 360 and the bar 360 to 400.
    const Rect views = part.Intersect(ClientRect());
    if (!views.Empty()) {
        dc.Save();
        dc.SetClip(views);
        client_->OnPaint(dc);
        dc.Restore();
    }
    const Rect bar = SoftKeyBarRect();
    const Rect barPart = part.Intersect(bar);
    if (!barPart.Empty()) {
        dc.Save();
        dc.SetClip(barPart);
        // The client gets the whole bar to lay out the keys, while the clip limits the drawing to
        // the part that needs it.
        client_->PaintSoftKeyBar(dc, bar, softKeys_, pressedSoftKey_);
        dc.Restore();
    }
}

void QtWindow::Paint(const QRegion& region) {
    const QRegion todo = invalid_.intersected(region);
    if (!todo.isEmpty()) {
        // Painted as one rectangle: invalid spots of 10 by 10 at x 0 and x 90 give one area of 100
        // by 10. The whole area leaves invalid_, not just the spots, because the whole of it is
        // drawn; a later paint of its other parts then copies the buffer without asking the
        // client.
        const QRect area = todo.boundingRect();
        invalid_ -= area;
        PaintBack(area);
    }
    {
        QPainter painter(widget_.get());
        for (const QRect& rect : region) {
            // The whole asked region is copied, also where nothing was invalid: Qt asks again for
            // pixels that were merely uncovered, and the buffer still holds them.
            painter.drawImage(rect, back_, rect);
        }
    }
    if (!firstPaintDone_) {
        firstPaintDone_ = true;
        // Not from inside the paint event: the callback may well ask for painting.
        QMetaObject::invokeMethod(
            widget_.get(),
            [this] {
                if (onFirstPaint) {
                    onFirstPaint();
                }
            },
            Qt::QueuedConnection);
    }
}

void QtWindow::Scroll(const Rect& area, int dx, int dy) {
    // Areas invalidated before this call name places from before the move, so they have to be in
    // invalid_ before it is shifted.
    FlushDirty();
    const QRect moved = ToQRect(area).intersected(QRect(0, 0, size_.cx, size_.cy));
    if (moved.isEmpty()) {
        return;
    }
    // What was still to be painted moves with the pixels.
    const QRegion inside = invalid_.intersected(moved);
    invalid_ -= inside;
    // With dy -20 an invalid strip from 100 to 120 moves to 80 to 100; what leaves the scrolled
    // area is dropped.
    invalid_ += inside.translated(dx, dy).intersected(moved);
    QtDeviceContext dc(back_, fonts_);
    // The pixels move inside the back buffer; the strip they leave open has no valid content and
    // is added to invalid_ for the client to draw.
    const Rect uncovered = dc.Scroll(FromQRect(moved), dx, dy);
    if (!uncovered.Empty()) {
        invalid_ += ToQRect(uncovered);
    }
    widget_->update(moved);
}

void QtWindow::Resized() {
    const QSize now = widget_->size();
    // Reached from the resize event and also directly after a size is set, so the later of the two
    // calls finds nothing to do.
    if (now.width() == size_.cx && now.height() == size_.cy) {
        return;
    }
    // Set before OnSize is called, since the client's view of its area comes from size_ through
    // ClientRect.
    size_ = {std::max(now.width(), 1), std::max(now.height(), 1)};
    QImage resized(size_.cx, size_.cy, QImage::Format_RGB32);
    resized.fill(Qt::white);
    {
        QPainter painter(&resized);
        // The old picture stays in the top-left corner until the client has drawn the new size.
        painter.drawImage(0, 0, back_);
    }
    back_ = std::move(resized);
    // The bar keeps its height; the client area above it changes.
    invalid_ = invalid_.intersected(QRect(0, 0, size_.cx, size_.cy));
    if (client_ != nullptr) {
        client_->OnSize();
    }
    InvalidateAll();
}

// Commands, geometry, focus

void QtWindow::PostCommand(uint16_t id) {
    // The client is looked up when the call runs, so one removed in between gets nothing. With the
    // widget as the context, the call is dropped if the widget goes first.
    QMetaObject::invokeMethod(
        widget_.get(),
        [this, id] {
            if (client_ != nullptr) {
                client_->OnCommand(id);
            }
        },
        Qt::QueuedConnection);
}

void QtWindow::SendCommand(uint16_t id) {
    if (client_ != nullptr) {
        client_->OnCommand(id);
    }
}

Rect QtWindow::ClientRect() const {
    // The bar's height is not asked again on a resize, so a window made lower than its bar gets an
    // empty client area here and not a negative height.
    return {0, 0, size_.cx, std::max(0, size_.cy - barHeight_)};
}

Rect QtWindow::WorkArea() const {
    // A desktop window stands where its user puts it: the work area is the window itself,
    // so fitting never moves or resizes it.
    return WindowRect();
}

Rect QtWindow::WindowRect() const {
    const QRect g = widget_->geometry();
    // geometry leaves out the title bar and the frame, and setGeometry in MoveTo does the same, so
    // moving to this rectangle changes nothing.
    return Rect::At({g.x(), g.y()}, {g.width(), g.height()});
}

void QtWindow::MoveTo(const Rect& rect) {
    widget_->setGeometry(ToQRect(rect));
    // A hidden widget gets its resize event when it is shown, so the size is taken over here as in
    // ResizeClient.
    Resized();
}

void QtWindow::Enable(bool on) {
    // Input is held back while disabled; the widgets themselves stay enabled, so that
    // the keyboard focus does not wander off meanwhile.
    enabled_ = on;
}

void QtWindow::SetFocusToWindow() {
    widget_->setFocus(Qt::OtherFocusReason);
}

TextMeasurer& QtWindow::Measurer() {
    return *measurer_;
}

std::vector<NativeControl> QtWindow::NativeControls() const {
    std::vector<NativeControl> controls;
    for (const auto& edit : edits_) {
        controls.push_back({edit->Id(), edit->IsVisible(), edit->Widget()->isEnabled(), true});
    }
    return controls;
}

int QtWindow::FocusedNativeControl() const {
    for (const auto& edit : edits_) {
        if (edit->IsVisible() && edit->HasFocus()) {
            return edit->Id();
        }
    }
    return -1;
}

void QtWindow::FocusNativeControl(int id) {
    for (const auto& edit : edits_) {
        if (edit->Id() == id) {
            edit->SetFocus();
        }
    }
}

EditControl* QtWindow::CreateEditControl(int id) {
    // The window owns the editor. The pointer handed out stays good while the list grows, until
    // DestroyEditControl is called with this id or the window goes.
    edits_.push_back(std::make_unique<QtEditControl>(*this, id));
    return edits_.back().get();
}

void QtWindow::DestroyEditControl(int id) {
    std::erase_if(edits_, [id](const auto& edit) { return edit->Id() == id; });
}

void QtWindow::SetClipboardText(const WString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(ToQString(text));
    }
}

WString QtWindow::ClipboardText() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard == nullptr ? WString() : FromQString(clipboard->text());
}

void QtWindow::EditorChanged(int id) {
    if (client_ != nullptr) {
        client_->OnKey(3, static_cast<uint32_t>(id));
    }
}

// Soft keys

void QtWindow::UpdateBarHeight() {
    int height = 0;
    if (client_ != nullptr && !softKeys_.empty()) {
        // Without a client or without keys the bar takes no room; otherwise it cannot be higher
        // than the window.
        height = std::clamp(client_->SoftKeyBarHeight(*measurer_), 0, size_.cy);
    }
    if (height == barHeight_) {
        return;
    }
    // Stored before OnSize, so that the client already sees the new ClientRect when it lays out
    // its views.
    barHeight_ = height;
    if (client_ != nullptr) {
        client_->OnSize();
    }
    InvalidateAll();
}

Rect QtWindow::SoftKeyBarRect() const {
    return {0, size_.cy - barHeight_, size_.cx, size_.cy};
}

Rect QtWindow::SoftKeyFace(int index) const {
    const Rect bar = SoftKeyBarRect();
    // Both bounds come from the same formula, so neighbours meet without a gap: three keys on a
    // bar 100 wide get 0 to 33, 33 to 66 and 66 to 100. With no keys the count is taken as 1 to
    // avoid dividing by zero.
    const int count = std::max(1, SoftKeyCount());
    return {bar.left + bar.Width() * index / count, bar.top,
            bar.left + bar.Width() * (index + 1) / count, bar.bottom};
}

int QtWindow::SoftKeyAt(Point point) const {
    const Rect bar = SoftKeyBarRect();
    if (softKeys_.empty() || bar.Empty() || !bar.Contains(point)) {
        return -1;
    }
    // With two keys on a bar 320 wide, x 159 gives key 0 and x 160 gives key 1. The test above
    // rules out an empty bar, and with it a division by a zero width.
    return std::min(SoftKeyCount() - 1, (point.x - bar.left) * SoftKeyCount() / bar.Width());
}

void QtWindow::SetSoftKeys(std::vector<SoftKey> keys) {
    softKeys_ = std::move(keys);
    // A press still held belongs to the old keys, so it is forgotten and its release runs nothing.
    pressedSoftKey_ = -1;
    UpdateBarHeight();
    // UpdateBarHeight repaints if the height changes; new keys at the same height need this.
    Invalidate(SoftKeyBarRect());
}

int QtWindow::SoftKeyCount() const {
    return static_cast<int>(softKeys_.size());
}

SoftKey QtWindow::GetSoftKey(int index) const {
    return index < 0 || index >= SoftKeyCount() ? SoftKey{} : softKeys_[static_cast<size_t>(index)];
}

void QtWindow::SetSoftKey(int index, const SoftKey& key) {
    if (index < 0 || index >= SoftKeyCount()) {
        return;
    }
    softKeys_[static_cast<size_t>(index)] = key;
    Invalidate(SoftKeyFace(index));
}

void QtWindow::PressSoftKey(int index) {
    if (client_ == nullptr || index < 0 || index >= SoftKeyCount()) {
        return;
    }
    // A copy, because the command, or the menu's event loop, may replace the soft keys while this
    // runs.
    const SoftKey key = softKeys_[static_cast<size_t>(index)];
    if (!key.enabled) {
        return;
    }
    if (!key.popup) {
        if (key.command != 0) {
            client_->OnCommand(key.command);
        }
        return;
    }
    Menu menu = key.menu;
    // The client sets the item states on the copy just before it opens; the stored key keeps its
    // menu as it was given.
    client_->UpdatePopupMenu(menu);
    const Rect face = SoftKeyFace(index);
    const uint16_t chosen = Track(menu, {face.left, face.top}, true);
    // 0 means that nothing was chosen. The client is checked again because it may have been
    // removed while the menu's loop ran.
    if (chosen != 0 && client_ != nullptr) {
        client_->OnCommand(chosen);
    }
}

// Input

void QtWindow::KeyPressed(int qtKey, const QString& text, bool autoRepeat) {
    // The client gets a key going down as event 0, a key going up as 1, a typed character as 2 and
    // an editor's change as 3.
    if (client_ == nullptr || !enabled_) {
        return;
    }
    if (const int soft = SoftKeyOf(qtKey); soft >= 0) {
        // Repeats are swallowed, so holding a soft key down runs its command once.
        if (!autoRepeat) {
            PressSoftKey(soft);
        }
        return;
    }
    if (const uint32_t character = CharacterKey(qtKey); character != 0) {
        client_->OnKey(2, character);
        return;
    }
    if (const uint32_t key = VirtualKey(qtKey); key != 0) {
        client_->OnKey(0, key);
    }
    // These type their own code: Enter gives event 0 with 13 and then event 2 with 13. The code
    // comes from the key and not from the text, since WindowKeyPressed hands over keys with an
    // empty text.
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter || qtKey == Qt::Key_Backspace) {
        client_->OnKey(2, VirtualKey(qtKey));
        return;
    }
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab || client_ == nullptr) {
        return;
    }
    for (const QChar c : text) {
        // Typed 'a' comes here after event 0 with 0x41 and is sent as event 2 with 0x61. Control
        // characters and the 0x7F of Delete are left out; a surrogate pair goes as two events, one
        // for each half.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
            client_->OnKey(2, c.unicode());
        }
    }
}

bool QtWindow::Accelerate(int qtKey) {
    if (client_ == nullptr || !enabled_ || !acceleratorCommand || qtKey < Qt::Key_A ||
        qtKey > Qt::Key_Z) {
        return false;
    }
    const uint16_t command = acceleratorCommand(static_cast<char16_t>(u'A' + (qtKey - Qt::Key_A)));
    // 0 means that the letter has no command; the false answer lets keyPressEvent report it as an
    // ordinary key.
    if (command == 0) {
        return false;
    }
    client_->OnCommand(command);
    return true;
}

void QtWindow::WindowKeyPressed(int qtKey, bool autoRepeat) {
    KeyPressed(qtKey, {}, autoRepeat);
}

void QtWindow::KeyReleased(int qtKey, bool autoRepeat) {
    // Soft keys and character keys sent no key going down, so their release is dropped as well,
    // and so are the releases that auto-repeat makes up.
    if (client_ == nullptr || !enabled_ || autoRepeat || SoftKeyOf(qtKey) >= 0 ||
        CharacterKey(qtKey) != 0) {
        return;
    }
    if (const uint32_t key = VirtualKey(qtKey); key != 0) {
        client_->OnKey(1, key);
    }
}

void QtWindow::MousePressed(Point point) {
    if (client_ == nullptr || !enabled_) {
        return;
    }
    lastPoint_ = point;
    // A press on the bar does not go to the classifier, so the views get no pointer events from
    // it. The key is drawn pressed, and its command waits for the release.
    if (const int key = SoftKeyAt(point); key >= 0) {
        pressedSoftKey_ = key;
        Invalidate(SoftKeyFace(key));
        return;
    }
    pointerDown_ = true;
    classifier_->Press(point);
}

void QtWindow::MouseMoved(Point point) {
    if (client_ == nullptr || !enabled_) {
        return;
    }
    lastPoint_ = point;
    // A drag that began on the bar, or while the window was disabled, is not passed on, as the
    // classifier has seen no press for it.
    if (pointerDown_) {
        classifier_->Move(point);
    }
}

void QtWindow::MouseReleased(Point point) {
    // Not held back while disabled: a press from before has to end, or the key would stay drawn as
    // pressed and the classifier would wait for its release.
    if (client_ == nullptr) {
        return;
    }
    lastPoint_ = point;
    if (pressedSoftKey_ >= 0) {
        // Cleared before the command runs, because that may open a menu with its own event loop,
        // during which the key should already be up.
        const int key = std::exchange(pressedSoftKey_, -1);
        Invalidate(SoftKeyFace(key));
        // A tap on a soft key acts as its key; letting go elsewhere drops it.
        if (enabled_ && SoftKeyAt(point) == key) {
            PressSoftKey(key);
        }
        return;
    }
    if (pointerDown_) {
        pointerDown_ = false;
        classifier_->Release(point);
    }
}

void QtWindow::MouseDoubleClicked(Point point) {
    if (client_ == nullptr || !enabled_) {
        return;
    }
    // On the bar the second press of a quick pair is a press like the first, so two quick taps run
    // the key twice.
    if (SoftKeyAt(point) >= 0) {
        MousePressed(point);
        return;
    }
    lastPoint_ = point;
    pointerDown_ = true;  // its release still sends up (and tap when it had not moved)
    classifier_->DoubleClick(point);
}

void QtWindow::Activated(bool active) {
    if (client_ == nullptr) {
        return;
    }
    client_->OnActivate(active);
    // Checked again, as the client may have been removed while it handled OnActivate.
    if (!active && client_ != nullptr) {
        // A pressed view lets go.
        pointerDown_ = false;
        // Sent to the client directly: a release through the classifier could also count as a tap.
        client_->OnPointer(1, lastPoint_);
    }
}

void QtWindow::ShownChanged(bool shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    if (onShownChanged) {
        onShownChanged(shown);
    }
}

// Synthesised input

QWidget* QtWindow::KeyTarget() const {
    // The application's focus widget counts if it lies in this window. Otherwise the child this
    // window remembers is used, so made-up keys arrive while another window is active.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || target->window() != widget_.get()) {
        target = widget_->focusWidget();
    }
    return target != nullptr ? target : widget_.get();
}

void QtWindow::SendKeyEvents(int qtKey, const QString& text, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QCoreApplication::sendEvent(KeyTarget(), &press);
    // The press may have moved the focus (Tab): the release goes where the focus is now.
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    QCoreApplication::sendEvent(KeyTarget(), &release);
}

bool QtWindow::SendKey(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    constexpr std::string_view kCtrl = "Ctrl+";
    // Takes one upper-case letter: Ctrl+C sends Key_C with the character 3, and Ctrl+c is refused.
    // A longer rest, as in Ctrl+Tab, fails the length test and then matches no key name below.
    if (name.size() == kCtrl.size() + 1 && name.substr(0, kCtrl.size()) == kCtrl) {
        const char letter = name.back();
        if (letter < 'A' || letter > 'Z') {
            return false;
        }
        // What a keyboard sends: the letter's key and a control character as the text.
        SendKeyEvents(Qt::Key_A + (letter - 'A'), QString(QChar(letter - 'A' + 1)),
                      Qt::ControlModifier);
        return true;
    }
    const WString wide = Utf8ToWide(name);
    const QString text = ToQString(wide);
    // One character (a surrogate pair included) types itself.
    if (text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate())) {
        SendKeyEvents(KeyOfCharacter(text), text);
        return true;
    }
    // Longer names are looked up in Qt's own key enum: F2 becomes Key_F2 and Return becomes
    // Key_Return. An unknown name sends nothing and gives false.
    const std::string keyName = "Key_" + std::string(name);
    bool ok = false;
    const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(keyName.c_str(), &ok);
    if (!ok) {
        return false;
    }
    SendKeyEvents(key, KeyText(key));
    return true;
}

void QtWindow::TypeText(const WString& text) {
    for (const auto& edit : edits_) {
        if (edit->IsVisible() && edit->HasFocus()) {
            // The focused editor gets the text in one insert, so its key hook is not asked;
            // without such an editor the characters go as key events.
            edit->Insert(ToQString(text));
            return;
        }
    }
    const QString all = ToQString(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        // A surrogate pair goes out as one event, so the character is not torn; the step at the
        // end of the loop skips its second half.
        const qsizetype length = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        const QString one = all.mid(i, length);
        SendKeyEvents(KeyOfCharacter(one), one);
        i += length - 1;
    }
}

void QtWindow::SendMouse(QEvent::Type type, Point point, Qt::MouseButtons buttons) {
    const QPoint at(point.x, point.y);
    // Over an editor the event goes to that child, in the child's own coordinates, as a real one
    // would.
    QWidget* target = widget_->childAt(at);
    if (target == nullptr) {
        target = widget_.get();
    }
    const QPointF local = target->mapFrom(widget_.get(), QPointF(at));
    const QPointF global = widget_->mapToGlobal(QPointF(at));
    // A move has no button of its own and names the held ones in buttons; in a release the left
    // button is the cause and no longer among the held ones.
    QMouseEvent event(type, local, QPointF(at), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void QtWindow::Tap(Point point) {
    SendMouse(QEvent::MouseButtonPress, point, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
}

void QtWindow::Drag(Point from, Point to, int steps) {
    SendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int count = std::max(steps, 1);
    for (int i = 1; i <= count; ++i) {
        // From x 0 to 100 in 4 steps the moves are at 25, 50, 75 and 100, so the last one is at
        // the end point. Multiplying before dividing keeps the rounding from adding up.
        const Point at{from.x + (to.x - from.x) * i / count, from.y + (to.y - from.y) * i / count};
        SendMouse(QEvent::MouseMove, at, Qt::LeftButton);
    }
    SendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Popup menus

Size QtWindow::MeasureMenuItem(const MenuItem& item) {
    return client_ == nullptr ? Size{} : client_->MeasureMenuItem(*measurer_, item);
}

void QtWindow::DrawMenuItem(QImage& image, const MenuItem& item, bool selected) {
    if (client_ == nullptr) {
        return;
    }
    QtDeviceContext dc(image, fonts_);
    client_->DrawMenuItem(dc, item, dc.Bounds(), selected);
}

// Builds the QMenu from popup.menu and can run again for the same popup, as it does when a submenu
// is shown. It prepares submenus one level down and leaves them empty; SubmenuShowing fills them
// when they open.
void QtWindow::FillPopup(OpenPopup& popup) {
    // The old submenus and faces go with their actions.
    QObject::disconnect(popup.hoverRepaint);
    for (auto& child : popup.children) {
        delete child->qmenu;
    }
    popup.children.clear();
    popup.qmenu->clear();
    std::vector<QtMenuItemWidget*> drawn;
    for (size_t i = 0; i < popup.menu.items.size(); ++i) {
        const MenuItem& item = popup.menu.items[i];
        QAction* action = nullptr;
        if (popup.menu.ownerDrawn) {
            auto* widgetAction = new QWidgetAction(popup.qmenu);
            auto* face = new QtMenuItemWidget(*this, popup.qmenu, item);
            face->SetAction(widgetAction);
            widgetAction->setDefaultWidget(face);
            drawn.push_back(face);
            action = widgetAction;
            // In an owner-drawn menu a separator is a disabled item that the client paints, and
            // not one of Qt's own separators.
            action->setEnabled(item.enabled && !item.separator);
        } else if (item.separator) {
            popup.qmenu->addSeparator();
            continue;
        } else {
            action = new QAction(ToQString(item.text), popup.qmenu);
            action->setEnabled(item.enabled);
            // An item is checkable just when it is checked, so an unchecked one looks like a plain
            // item.
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
        }
        if (item.popup) {
            auto child = std::make_unique<OpenPopup>();
            child->qmenu = new QMenu(popup.qmenu);
            child->qmenu->setTitle(ToQString(item.text));
            child->menu.items = item.submenu;
            child->menu.ownerDrawn = popup.menu.ownerDrawn;
            child->root = popup.root;
            child->parent = &popup;
            child->indexInParent = i;
            // Stays good after the move into children below, since the popup itself lies on the
            // heap and just its owner changes.
            OpenPopup* raw = child.get();
            QObject::connect(raw->qmenu, &QMenu::aboutToShow, raw->qmenu,
                             [this, raw] { SubmenuShowing(*raw); });
            QObject::connect(raw->qmenu, &QMenu::aboutToHide, raw->qmenu,
                             [this, raw] { std::erase(popups_, raw); });
            action->setMenu(raw->qmenu);
            popup.children.push_back(std::move(child));
        } else if (!item.separator) {
            OpenPopup* root = popup.root;
            // The function keeps the id and not the item, because the client may have replaced the
            // list of items by the time it runs.
            const uint16_t id = item.id;
            QObject::connect(action, &QAction::triggered, action,
                             [root, id] { root->chosen = id; });
        }
        // Track reads it when the menu returns this action and no choice has been recorded.
        action->setData(item.id);
        popup.qmenu->addAction(action);
    }
    if (!drawn.empty()) {
        // The owner-drawn faces show the selection: they repaint when it moves.
        popup.hoverRepaint = QObject::connect(popup.qmenu, &QMenu::hovered, popup.qmenu, [drawn] {
            for (QtMenuItemWidget* face : drawn) {
                face->update();
            }
        });
    }
}

void QtWindow::SubmenuShowing(OpenPopup& popup) {
    if (client_ != nullptr) {
        // The client may change the states each time the submenu opens. They are copied back into
        // the parent's item, and for a submenu of the top-level menu Track thereby returns them to
        // its caller. FillPopup comes after this, so that the actions show the new states.
        client_->UpdatePopupMenu(popup.menu);
        if (popup.parent != nullptr) {
            popup.parent->menu.items[popup.indexInParent].submenu = popup.menu.items;
        }
    }
    FillPopup(popup);
    // Taken out and added again, so that a popup shown twice is listed once and stands at the end,
    // where the search for the innermost one begins.
    std::erase(popups_, &popup);
    popups_.push_back(&popup);
}

uint16_t QtWindow::TrackPopupMenu(Menu& menu, Point point) {
    // A menu asked for on the soft-key bar opens upwards, as the soft keys' own menus do.
    const bool above = barHeight_ > 0 && point.y >= SoftKeyBarRect().top;
    return Track(menu, point, above);
}

// Shows the menu in a nested event loop and returns the chosen id, or 0. The root popup lives on
// this stack while popups_ and the actions point to it, so it has to leave the list before this
// returns. The caller's menu is overwritten with the states the client set meanwhile.
uint16_t QtWindow::Track(Menu& menu, Point point, bool above) {
    OpenPopup root;
    QMenu qmenu(widget_.get());
    root.qmenu = &qmenu;
    root.menu = menu;
    root.root = &root;
    FillPopup(root);
    popups_.push_back(&root);
    QPoint at = widget_->mapToGlobal(QPoint(point.x, point.y));
    if (above) {
        // Needs the filled menu for its height: one 120 high that is asked for at y 700 opens at
        // 580, so its bottom edge meets the point.
        at.ry() -= qmenu.sizeHint().height();
    }
    QAction* chosen = qmenu.exec(at);
    // Everything of this popup is closed now.
    std::erase_if(popups_, [&](OpenPopup* open) { return open->root == &root; });
    // One level is enough: deeper submenus are Qt children of these menus and go with them.
    for (auto& child : root.children) {
        delete child->qmenu;
    }
    root.children.clear();
    menu = root.menu;
    // A choice recorded by an action or by ChooseFromOpenMenu comes first. Otherwise the action
    // that exec returned gives the id, unless it just opens a submenu.
    if (root.chosen == 0 && chosen != nullptr && chosen->menu() == nullptr) {
        root.chosen = static_cast<uint16_t>(chosen->data().toUInt());
    }
    return root.chosen;
}

QtWindow::OpenPopup* QtWindow::InnermostOpen() const {
    // A closed popup stays listed until its loop has returned.
    for (auto open = popups_.rbegin(); open != popups_.rend(); ++open) {
        if ((*open)->qmenu->isVisible()) {
            return *open;
        }
    }
    return nullptr;
}

std::optional<Menu> QtWindow::OpenMenu() const {
    const OpenPopup* open = InnermostOpen();
    if (open == nullptr) {
        return std::nullopt;
    }
    return open->menu;
}

bool QtWindow::OpenSubmenu(size_t position) {
    OpenPopup* innermost = InnermostOpen();
    if (innermost == nullptr) {
        return false;
    }
    OpenPopup& open = *innermost;
    // The position counts the client's items, separators included.
    if (position >= open.menu.items.size() || !open.menu.items[position].popup) {
        return false;
    }
    for (const auto& child : open.children) {
        if (child->indexInParent != position) {
            continue;
        }
        // The action is found by its QMenu and not by position; a disabled item does not open its
        // submenu here, as it would not for the user.
        const QList<QAction*> actions = open.qmenu->actions();
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [&child](QAction* a) { return a->menu() == child->qmenu; });
        if (found == actions.end() || !(*found)->isEnabled()) {
            return false;
        }
        QAction* action = *found;
        open.qmenu->setActiveAction(action);
        // Beside its item, as hovering would open it; showing it fills it first.
        const QRect item = open.qmenu->actionGeometry(action);
        // Unlike exec, popup returns at once. Showing the menu runs SubmenuShowing, which fills it
        // and puts it in the list of open popups.
        child->qmenu->popup(open.qmenu->mapToGlobal(item.topRight()));
        return true;
    }
    return false;
}

bool QtWindow::ChooseFromOpenMenu(uint16_t id) {
    // The search starts at the innermost popup, so the deeper item wins when two open menus hold
    // the same id. Separators, disabled items and those that open a submenu cannot be chosen.
    for (auto open = popups_.rbegin(); open != popups_.rend(); ++open) {
        for (const MenuItem& item : (*open)->menu.items) {
            if (item.id != id || item.separator || item.popup || !item.enabled) {
                continue;
            }
            OpenPopup* root = (*open)->root;
            // Set before the menus are hidden, since Track reads it once its loop has ended.
            root->chosen = id;
            // Innermost first; hiding the top-level menu ends its loop.
            for (auto close = popups_.rbegin(); close != popups_.rend(); ++close) {
                if ((*close)->root == root) {
                    (*close)->qmenu->hide();
                }
            }
            return true;
        }
    }
    return false;
}

// Timers

int QtWindow::StartTimer(uint32_t periodMs, std::function<void()> onExpiry) {
    const int id = nextTimer_++;
    auto* timer = new QTimer(widget_.get());
    // QTimer takes an int, so longer periods are held to the largest one; without that 0xFFFFFFFF
    // would turn into -1.
    timer->setInterval(static_cast<int>(std::min<uint32_t>(periodMs, 0x7FFFFFFF)));
    auto expiry = std::make_shared<std::function<void()>>(std::move(onExpiry));
    QObject::connect(timer, &QTimer::timeout, timer, [expiry] {
        // A copy of the pointer: the function may stop its own timer.
        const std::shared_ptr<std::function<void()>> keep = expiry;
        (*keep)();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtWindow::StopTimer(int id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) {
        return;
    }
    // deleteLater and not delete, because this may be called from the timer's own timeout.
    // Stopping it first means that no further expiry comes before it goes. An unknown or already
    // stopped id has returned above.
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

}  // namespace zavrik::platform

#include "QtWindow.moc"
