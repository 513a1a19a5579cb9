/*
 * Lets console lines drive the window and its frame, and prints what they show as lines a script
 * can read. AddWindowCommands registers a handler per command; a handler checks its argument text,
 * acts on the window or frame, and answers through the console. Numbers and MakeForm print the
 * error line themselves, so a handler that gets nothing back from them simply stops. The popup
 * menu commands depend on each other: menu opens or lists a popup, and choose acts on it while the
 * popup's own loop is still running.
 */
#include "app/WindowConsole.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/ConsoleSession.h"
#include "app/ConsoleText.h"
#include "app/HeadlessConsole.h"
#include "core/Format.h"
#include "media/SkinManager.h"
#include "platform/qt/QtWindow.h"
#include "ui/ChatWindow.h"
#include "ui/MainScreen.h"
#include "ui/MainWindow.h"
#include "ui/SearchForm.h"
#include "ui/SettingsForms.h"

namespace zavrik {
namespace {

// Coordinates and sizes the commands take: plain decimal digits, at most this
// much.
constexpr int kMaxCoordinate = 100000;

// The blank-separated numbers of a command's arguments, each from low to
// kMaxCoordinate; nothing after an error line.
std::optional<std::vector<int>> Numbers(HeadlessConsole& console, std::string_view command,
                                        std::string_view syntax, std::string_view args,
                                        size_t least, size_t most, int low) {
    // Fields are cut at single blanks: "10 20" gives "10" from position 0, then "20" from position
    // 3. The first bad field ends the loop. Empty arguments skip the loop altogether and are then
    // judged by the count check alone.
    std::vector<int> numbers;
    bool bad = false;
    for (size_t start = 0; !args.empty() && !bad;) {
        const size_t blank = args.find(' ', start);
        const std::string_view field = args.substr(start, blank - start);
        // Two blanks in a row, or one at the end, produce an empty field, which is refused. Signs
        // are refused too, as only digits pass. Six characters are enough for kMaxCoordinate and
        // keep the value well inside an int, but "0000001" is too long although its value is
        // small.
        const bool digits = !field.empty() && field.size() <= 6 &&
                            field.find_first_not_of("0123456789") == std::string_view::npos;
        const auto value = static_cast<int>(ParseDecimal(field));
        // The digit test alone would let 999999 through, so the range is checked as well. A bad
        // value is still appended below, but it never reaches the caller because the bad flag
        // discards the whole list.
        bad = !digits || value < low || value > kMaxCoordinate;
        numbers.push_back(value);
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    // The count is checked only here, so extra numbers are an error and not ignored: "1 2 3" fails
    // for a command that takes exactly two.
    if (bad || numbers.size() < least || numbers.size() > most) {
        console.EmitError(Format("%s needs %s (whole numbers from %d to %d): %s", command, syntax,
                                 low, kMaxCoordinate, EscapeConsoleText(args)));
        return std::nullopt;
    }
    return numbers;
}

AString Utf8(const WString& text) {
    return WideToUtf8(text);
}

// The settings form a `form` command names, or null after an error line. Until every
// menu command opens its form, scripts and tests open them this way.
std::unique_ptr<ui::View> MakeForm(HeadlessConsole& console, ui::MainWindow& frame,
                                   std::string_view args) {
    // Only the first blank splits, so the remainder may contain blanks itself: "profile My Name"
    // gives the kind "profile" and the rest "My Name". Without a blank the rest must be set to
    // empty explicitly, because npos + 1 wraps to 0 and would return the whole text again.
    const size_t blank = args.find(' ');
    const std::string_view kind = args.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? "" : args.substr(blank + 1);
    // Parses the rest as one number of at most three digits. Unlike Numbers it prints nothing,
    // leaving the error line to the end of MakeForm.
    const auto number = [&](int low, int high) -> std::optional<int> {
        const bool digits = !rest.empty() && rest.size() <= 3 &&
                            rest.find_first_not_of("0123456789") == std::string_view::npos;
        // Text that is not a plain number becomes -1, which lies below the low bound of 0 that the
        // callers here pass, so one range test refuses both cases.
        const int value = digits ? static_cast<int>(ParseDecimal(rest)) : -1;
        if (value < low || value > high) {
            return std::nullopt;
        }
        return value;
    };
    // Stays null when no branch matches, and also when a branch matches but its number is bad;
    // both end in the same error. The kinds that take no argument test for an empty rest, so
    // "proxy 1" is refused instead of having its argument dropped.
    std::unique_ptr<ui::View> view;
    if (kind == "icq" && rest.empty()) {
        view = ui::MakeProfileForm(&frame, ui::kIcqPreset, {});
    } else if (kind == "xmpp") {
        // The row is optional here: plain "xmpp" means row 0, while "xmpp abc" is an error and
        // does not fall back to 0.
        const std::optional<int> row = rest.empty() ? std::optional<int>(0) : number(0, 999);
        view = row ? ui::MakeProfileForm(&frame, *row, {}) : nullptr;
    } else if (kind == "profile" && !rest.empty()) {
        view = ui::MakeProfileForm(&frame, ui::kIcqPreset, ConsoleInputText(rest));
    } else if (kind == "proxy" && rest.empty()) {
        view = ui::MakeProxyForm(&frame);
    } else if (kind == "status") {
        // The number is required for this kind and for xstatus: an empty rest fails the digit
        // test, so "status" alone opens nothing.
        const std::optional<int> status = number(0, 999);
        view = status ? ui::MakeStatusTextForm(&frame, *status) : nullptr;
    } else if (kind == "xstatus") {
        const std::optional<int> xstatus = number(0, 999);
        view = xstatus ? ui::MakeXStatusTextForm(&frame, *xstatus) : nullptr;
    } else if (kind == "antispam" && rest.empty()) {
        view = ui::MakeAntispamForm(&frame);
    }
    // The single place where a failed form command is reported. Callers must not print a second
    // error when they get null.
    if (view == nullptr) {
        console.EmitError("form: no such form: " + EscapeConsoleText(args));
    }
    return view;
}

void PrintOpenMenu(HeadlessConsole& console, const platform::QtWindow& window) {
    // Having no open popup is an error line without "menu end"; an open popup with no items prints
    // "menu end" alone. A reader must therefore accept either line as the end of the answer.
    const std::optional<platform::Menu> menu = window.OpenMenu();
    if (!menu.has_value()) {
        console.EmitError("menu: no popup menu is open");
        return;
    }
    for (const platform::MenuItem& item : menu->items) {
        // The text comes last because it may contain blanks, while the three fields before it are
        // plain numbers. A reader can split at the first four blanks and take the remainder as the
        // text.
        console.EmitLine(Format("item %u %d %d %s", unsigned(item.id), item.enabled ? 1 : 0,
                                item.checked ? 1 : 0, EscapeConsoleText(Utf8(item.text))));
    }
    console.EmitLine("menu end");
}

}  // namespace

// The handlers keep references to the console, the session, the window and the frame, so all of
// them must stay alive for as long as the console can still run a command. The session must
// already have its console, which is dereferenced at once.
void AddWindowCommands(ConsoleSession& session, platform::QtWindow& window, ui::MainWindow& frame) {
    HeadlessConsole& console = *session.Console();
    // `open` shows the chat as the main window opens one: a new chat window on the current
    // chat contact, without the slide.
    console.SetChatOpener(
        [&frame] { frame.SetCurrentView(std::make_unique<ui::ChatWindow>(&frame), false); });
    console.AddCommand(
        "screenshot", "screenshot FILE: write the window's client area as drawn, as PNG",
        [&console, &window](std::string_view args) {
            // All of the argument text is the path, so a file name may contain blanks.
            if (args.empty()) {
                console.EmitError("screenshot needs FILE");
                return;
            }
            const AString path = Utf8(ConsoleInputText(args));
            const QImage image = window.Screenshot();
            // The format is given explicitly, so the file is written as PNG whatever its suffix. A
            // null image is tested first and shares the error line with a failed write.
            if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) {
                console.EmitError("screenshot: cannot write " + EscapeConsoleText(path));
                return;
            }
            // The path is escaped as a field, not as free text, because the width and height
            // follow it on the same line.
            console.EmitLine(Format("screenshot %s %d %d", EscapeConsoleField(path), image.width(),
                                    image.height()));
        });
    console.AddCommand("resize", "resize W H: resize the window's client area",
                       [&console, &window](std::string_view args) {
                           // The low bound is 1, so a width or height of zero is refused;
                           // positions in tap and drag start at 0.
                           if (auto n = Numbers(console, "resize", "W H", args, 2, 2, 1)) {
                               window.ResizeClient((*n)[0], (*n)[1]);
                           }
                       });
    console.AddCommand("key",
                       "key KEY: press and release a key (Return, Tab, Escape, "
                       "F1, Down, ... or a character)",
                       [&console, &window](std::string_view args) {
                           if (args.empty()) {
                               console.EmitError("key needs KEY");
                               return;
                           }
                           const AString name = Utf8(ConsoleInputText(args));
                           if (!window.SendKey(name)) {
                               console.EmitError("key: unknown key: " + EscapeConsoleText(name));
                           }
                       });
    console.AddCommand("type", "type TEXT: type the text where the keyboard focus is",
                       [&console, &window](std::string_view args) {
                           if (args.empty()) {
                               console.EmitError("type needs TEXT");
                               return;
                           }
                           window.TypeText(ConsoleInputText(args));
                       });
    console.AddCommand("tap", "tap X Y: tap the client point",
                       [&console, &window](std::string_view args) {
                           if (auto n = Numbers(console, "tap", "X Y", args, 2, 2, 0)) {
                               window.Tap({(*n)[0], (*n)[1]});
                           }
                       });
    console.AddCommand(
        "drag", "drag X1 Y1 X2 Y2 [STEPS]: press, move in steps and release",
        [&console, &window](std::string_view args) {
            if (auto n = Numbers(console, "drag", "X1 Y1 X2 Y2 [STEPS]", args, 4, 5, 0)) {
                // With four numbers the drag takes 8 steps. A fifth number replaces that, and 0 is
                // raised to 1, so Drag is never given fewer than one step.
                const int steps = n->size() > 4 ? std::max(1, (*n)[4]) : 8;
                window.Drag({(*n)[0], (*n)[1]}, {(*n)[2], (*n)[3]}, steps);
            }
        });
    console.AddCommand(
        "view", "view: the kind of the current view", [&console, &frame](std::string_view) {
            const ui::View* view = frame.GetCurrentView();
            console.EmitLine(AString("view ") + (view != nullptr ? view->ViewName() : "none"));
        });
    console.AddCommand(
        "statusline", "statusline: the text of the main screen's status line",
        [&console, &frame](std::string_view) {
            // The cast gives null both when there is no current view and when another view is
            // shown, so one test covers both.
            const auto* screen = dynamic_cast<const ui::MainScreen*>(frame.GetCurrentView());
            if (screen == nullptr) {
                console.EmitError("statusline: the main screen is not shown");
                return;
            }
            console.EmitLine("statusline " + EscapeConsoleText(Utf8(screen->Status().Text())));
        });
    console.AddCommand("softkeys", "softkeys: the labels of the two soft keys, a tab between them",
                       [&console, &window](std::string_view) {
                           // Labels start out empty and at most two are filled. A window with one
                           // soft key still prints the tab, with nothing after it, so the line has
                           // two parts whatever the key count.
                           WString labels[2];
                           for (int i = 0; i < std::min(window.SoftKeyCount(), 2); ++i) {
                               labels[i] = window.GetSoftKey(i).text;
                           }
                           // Each label is escaped on its own, so a tab inside a label cannot pass
                           // for the separator.
                           console.EmitLine("softkeys " + EscapeConsoleText(Utf8(labels[0])) +
                                            "\t" + EscapeConsoleText(Utf8(labels[1])));
                       });
    console.AddCommand(
        "menu",
        "menu [N]: the items of the open popup menu (item ID ENABLED CHECKED TEXT), then "
        "menu end; with N, first open the submenu at position N of the open popup, or when "
        "none is open the left soft key's menu (0) or the menu resource N",
        [&console, &window, &frame](std::string_view args) {
            if (args.empty()) {
                PrintOpenMenu(console, window);
                return;
            }
            // The number's meaning depends on whether a popup is open: 0 is a submenu position in
            // an open popup, but the left soft key's menu when none is open.
            const auto n = Numbers(console, "menu", "N", args, 1, 1, 0);
            if (!n) {
                return;
            }
            const int index = (*n)[0];
            if (window.OpenMenu().has_value()) {
                if (!window.OpenSubmenu(static_cast<size_t>(index))) {
                    console.EmitError(Format("menu: no submenu at position %d", index));
                    return;
                }
                PrintOpenMenu(console, window);
                return;
            }
            // Filled only to find out whether the menu exists; ShowMenu is later given the number,
            // not this object. Checking up front matters because the listing is queued before the
            // popup opens. The 0xFFFF test precedes the cast, which would otherwise turn 65537
            // into menu 1.
            platform::Menu resource;
            if (index == 0
                    ? window.SoftKeyCount() == 0 || !window.GetSoftKey(0).popup
                    : index > 0xFFFF || !frame.LoadMenu(static_cast<uint16_t>(index), resource)) {
                console.EmitError(index == 0 ? AString("menu: the left soft key has no menu")
                                             : Format("menu: no menu %d", index));
                return;
            }
            // The popup runs its own loop until it closes: the items are printed from
            // inside it, once it is open.
            QTimer::singleShot(0, window.Widget(),
                               [&console, &window] { PrintOpenMenu(console, window); });
            // Opening has to come after the timer is queued: neither call returns until the popup
            // closes, so a timer set afterwards would find no open menu and print an error.
            if (index == 0) {
                window.PressSoftKey(0);
            } else {
                frame.ShowMenu(static_cast<uint16_t>(index), {0, 0});
            }
        });
    console.AddCommand(
        "choose",
        "choose ID: carry out the command of the open popup menu as a click on its item does",
        [&console, &session, &window](std::string_view args) {
            const auto n = Numbers(console, "choose", "ID", args, 1, 1, 1);
            if (!n) {
                return;
            }
            if (!window.OpenMenu().has_value()) {
                console.EmitError("choose: no popup menu is open");
                return;
            }
            // The size test comes first because the cast keeps only 16 bits: 65537 would otherwise
            // choose item 1. Each failure returns before the hold below, so input is held only
            // when an item was really chosen.
            if ((*n)[0] > 0xFFFF || !window.ChooseFromOpenMenu(static_cast<uint16_t>((*n)[0]))) {
                console.EmitError(Format("choose: no enabled item %d in the open menus", (*n)[0]));
                return;
            }
            // The command runs when the line that opened the menu is back from its loop;
            // the next line waits for it.
            session.HoldInputUntilOpenerReturns();
        });
    console.AddCommand(
        "form",
        "form KIND [ARG]: show a settings form (icq, xmpp [ROW], profile PROFILE, proxy, "
        "status N, xstatus N, antispam)",
        [&console, &frame](std::string_view args) {
            // A null form has already been reported by MakeForm, so the current view simply stays.
            // Otherwise the frame takes ownership of the new view.
            if (std::unique_ptr<ui::View> view = MakeForm(console, frame, args)) {
                frame.SetCurrentView(std::move(view), false);
            }
        });
    console.AddCommand(
        "results",
        "results: the rows the search form shows (result INDEX SELECTED MARKUP), then results "
        "end; none while its fields are shown",
        [&console, &frame](std::string_view) {
            auto* form = dynamic_cast<ui::SearchForm*>(frame.GetCurrentView());
            if (form == nullptr) {
                console.EmitError("results: no search form is shown");
                return;
            }
            // In any other state the rows are skipped but "results end" is still printed, so a
            // script sees an empty list and not an error.
            if (form->GetState() == ui::SearchForm::kStateShown) {
                const int selected = form->Results().Selected();
                const std::vector<DetailsPairs> rows = form->Results().RowPairs();
                for (size_t i = 0; i < rows.size(); ++i) {
                    // INDEX counts from 0. SELECTED is 1 for at most one row, and for none when
                    // the selected index matches no row.
                    console.EmitLine(Format("result %u %d %s", unsigned(i),
                                            static_cast<int>(i) == selected ? 1 : 0,
                                            EscapeConsoleText(Utf8(ui::ResultMarkup(rows[i])))));
                }
            }
            console.EmitLine("results end");
        });
    // Goes through Qt's close event, so the window's own close handling runs as it does for a
    // user.
    console.AddCommand("close", "close: close the window, as its close button does",
                       [&window](std::string_view) { window.Widget()->close(); });
    console.AddCommand(
        "skin", "skin NAME: apply the skin of that name (none: the standard one)",
        [&console](std::string_view args) {
            const WString name = ConsoleInputText(args);
            SkinManager& skins = GetSkins();
            // Runs before Names so that the lookup uses the list it leaves behind.
            skins.ListSkins();
            const std::vector<WString> names = skins.Names();
            // An empty name skips the lookup, since it asks for the standard skin. An unknown name
            // is stopped here, before ApplySkin is called.
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                console.EmitError("skin: no such skin: " + EscapeConsoleText(Utf8(name)));
                return;
            }
            // Success prints nothing; a script sees a line only when applying fails, which is
            // reported for the standard skin too.
            if (!skins.ApplySkin(name, true)) {
                console.EmitError("skin: no skin could be read");
            }
        });
}

}  // namespace zavrik
