/*
 * Holds the built-in interface texts in English, Polish and German and looks one up by language
 * and key. The constant table has one row per key; frameworkText scans it from the top and picks
 * the column for the language. Nothing changes at run time, so lookups need no set-up call and no
 * lock. The two fallbacks differ: an unknown language gets the English text, an unknown key gets
 * nullopt.
 */
#include "pyrane/platform/framework_texts.hpp"

#include <array>

namespace pyrane::platform {

namespace {

// One key with its text in each language. The pointers refer to string literals, so the rows can
// be constexpr. A new language needs a field here, a text in each row and a branch in
// frameworkText.
struct Entry {
    const char* key;
    // Also the text for languages without a column of their own.
    const char* en;
    const char* pl;
    const char* de;
};

// Rows are filled by position as key, English, Polish, German, so swapped texts compile and show
// in the wrong language, and a row cut short leaves a null pointer that must not become a string.
// Keys are unique; of two equal ones only the first would be found. Similar keys stay apart
// because texts may differ in one language: "sign-in" and "sign-in-button" agree in English and
// German, but not in Polish. The text of "please-enter-valid-password" spells out the password
// rule, so a change of that rule touches all its languages.
constexpr Entry kTexts[] = {
    {"sign-in", "sign in", "zaloguj się", "anmelden"},
    {"sign-in-button", "sign in", "zaloguj", "anmelden"},
    {"account-type", "account type", "typ konta", "Kontotyp"},
    {"select-option", "select an option", "wybierz opcję", "Option wählen"},
    {"enter-your-email", "enter your e-mail", "podaj e-mail", "E-Mail eingeben"},
    {"enter-your-password", "enter your password", "podaj hasło", "Passwort eingeben"},
    {"please-enter-your-email", "please enter your e-mail", "podaj adres e-mail", "bitte E-Mail eingeben"},
    {"please-enter-valid-email", "please enter a valid e-mail", "podaj poprawny adres e-mail",
     "bitte eine gültige E-Mail eingeben"},
    {"please-enter-your-password", "please enter your password", "podaj hasło", "bitte Passwort eingeben"},
    {"please-enter-valid-password", "8 to 20 characters with a capital, a small letter, a digit and one of !@#&*~",
     "8 do 20 znaków: wielka i mała litera, cyfra i jeden z !@#&*~",
     "8 bis 20 Zeichen mit Groß- und Kleinbuchstabe, Ziffer und einem von !@#&*~"},
    {"passwords-must-be-the-same", "passwords must be the same", "hasła muszą być takie same",
     "Passwörter müssen übereinstimmen"},
    {"remember-me", "remember me", "zapamiętaj mnie", "angemeldet bleiben"},
    {"forgot-your-password", "forgot your password?", "nie pamiętasz hasła?", "Passwort vergessen?"},
    {"reset-password", "reset password", "zresetuj hasło", "Passwort zurücksetzen"},
    {"not-registered-yet", "not registered yet?", "nie masz konta?", "noch nicht registriert?"},
    {"register", "register", "zarejestruj się", "registrieren"},
    {"wrong-login-data", "wrong e-mail or password", "błędny e-mail lub hasło", "falsche E-Mail oder falsches Passwort"},
    {"error", "error", "błąd", "Fehler"},
    {"ok", "ok", "ok", "ok"},
    {"send", "send", "wyślij", "senden"},
    {"customer", "customer", "klient", "Kunde"},
    {"organization", "organization", "organizacja", "Organisation"},
    {"register-button", "create account", "załóż konto", "Konto anlegen"},
    {"already-registered", "already registered?", "masz już konto?", "schon registriert?"},
    {"re-enter-your-password", "repeat your password", "powtórz hasło", "Passwort wiederholen"},
    {"accept-rules", "I accept the rules", "akceptuję regulamin", "ich akzeptiere die Regeln"},
    {"agree-to-marketing", "I agree to receive marketing messages", "zgadzam się na wiadomości marketingowe",
     "ich stimme Werbenachrichten zu"},
    {"name", "name", "imię", "Vorname"},
    {"lastname", "last name", "nazwisko", "Nachname"},
    {"please-enter-your-name", "please enter your name", "podaj imię", "bitte Vornamen eingeben"},
    {"please-enter-your-lastname", "please enter your last name", "podaj nazwisko", "bitte Nachnamen eingeben"},
    {"phone", "phone", "telefon", "Telefon"},
    {"description", "description", "opis", "Beschreibung"},
    {"profession", "profession", "zawód", "Beruf"},
    {"category", "category", "kategoria", "Kategorie"},
    {"country", "country", "kraj", "Land"},
    {"who-are-you", "who are you?", "kim jesteś?", "wer sind Sie?"},
    {"male", "male", "mężczyzna", "männlich"},
    {"female", "female", "kobieta", "weiblich"},
    {"date-of-birth", "date of birth", "data urodzenia", "Geburtsdatum"},
    {"day", "day", "dzień", "Tag"},
    {"month", "month", "miesiąc", "Monat"},
    {"year", "year", "rok", "Jahr"},
    {"january", "january", "styczeń", "Januar"},
    {"february", "february", "luty", "Februar"},
    {"march", "march", "marzec", "März"},
    {"april", "april", "kwiecień", "April"},
    {"may", "may", "maj", "Mai"},
    {"june", "june", "czerwiec", "Juni"},
    {"july", "july", "lipiec", "Juli"},
    {"august", "august", "sierpień", "August"},
    {"september", "september", "wrzesień", "September"},
    {"october", "october", "październik", "Oktober"},
    {"november", "november", "listopad", "November"},
    {"december", "december", "grudzień", "Dezember"},
    {"register-conflict", "an account with this e-mail already exists", "konto z tym adresem już istnieje",
     "ein Konto mit dieser E-Mail existiert bereits"},
    {"register-failed", "the registration failed", "rejestracja nie powiodła się", "die Registrierung ist fehlgeschlagen"},
    {"account-activation", "account activation", "aktywacja konta", "Kontoaktivierung"},
    {"enter-activation-code", "enter the activation code", "podaj kod aktywacyjny", "Aktivierungscode eingeben"},
    {"invalid-activation-code", "invalid activation code", "błędny kod aktywacyjny", "ungültiger Aktivierungscode"},
    {"account-activation-failed", "account activation failed", "aktywacja konta nie powiodła się",
     "Kontoaktivierung fehlgeschlagen"},
    {"enter-reset-password-code", "enter the reset code", "podaj kod resetu", "Rücksetzcode eingeben"},
    {"invalid-reset-password-code", "invalid reset code", "błędny kod resetu", "ungültiger Rücksetzcode"},
    {"reset-password-failed", "password reset failed", "reset hasła nie powiódł się",
     "Zurücksetzen des Passworts fehlgeschlagen"},
    {"new-password", "new password", "nowe hasło", "neues Passwort"},
    {"repeat-password", "repeat the password", "powtórz hasło", "Passwort wiederholen"},
    {"settings", "settings", "ustawienia", "Einstellungen"},
    {"language", "language", "język", "Sprache"},
    {"theme-mode", "theme", "motyw", "Design"},
    {"light", "light", "jasny", "hell"},
    {"dark", "dark", "ciemny", "dunkel"},
    {"system", "system", "systemowy", "System"},
    {"selected", "selected", "wybrany", "ausgewählt"},
    {"developer-settings", "developer settings", "ustawienia deweloperskie", "Entwicklereinstellungen"},
    {"base-url", "base URL", "adres serwera", "Basis-URL"},
    {"debug-samples", "debug samples", "przykłady testowe", "Testbeispiele"},
    {"coming-soon", "coming soon", "wkrótce", "demnächst"},
    {"your-offers", "your offers", "twoje oferty", "deine Angebote"},
    {"log-out", "log out", "wyloguj", "abmelden"},
    {"offers", "offers", "oferty", "Angebote"},
    {"type-your-message", "type your message", "napisz wiadomość", "Nachricht eingeben"},
    {"new-chat", "new chat", "nowa rozmowa", "neuer Chat"},
    {"hello-how-can-i-help-you-today", "hello, how can I help you today?", "cześć, w czym mogę dziś pomóc?",
     "hallo, wie kann ich heute helfen?"},
    {"attach-file", "attach a file", "dołącz plik", "Datei anhängen"},
    {"attach-image", "attach an image", "dołącz obraz", "Bild anhängen"},
};

}  // namespace

// Returns a copy of the text, so the caller owns it. For "pl" and "may" the scan passes the rows
// down to "april", matches "may" and returns "maj"; for "fr" the same row gives the English "may".
std::optional<std::string> frameworkText(std::string_view language, std::string_view key) {
    for (const auto& e : kTexts) {
        // The whole key must match, case included: neither "Sign-in" nor "sign" finds a row.
        if (key != e.key) continue;
        // Language codes are compared exactly, so "de-AT" or "PL" falls through to English; a
        // caller with a regional code has to cut it down first.
        if (language == "pl") return e.pl;
        if (language == "de") return e.de;
        // English is a default and not an error, so the result does not tell the caller that its
        // language is unknown.
        return e.en;
    }
    // An absent key is reported apart from any text, which leaves the caller free to look
    // elsewhere or show the key.
    return std::nullopt;
}

}  // namespace pyrane::platform
