/*
 * Turns the "editor" setting into the external editor to launch and writes the user's choice back,
 * falling back to the text editor whenever VS Code is not found.
 */
#include "app/editor_setting.h"

#include "app/settings.h"
#include "platform/editor_launch.h"

namespace qv {

ExternalEditor editor_from_settings(const nlohmann::json& settings, bool vs_code_found) {
    const ExternalEditor fallback = vs_code_found ? ExternalEditor::VsCode : ExternalEditor::TextEdit;
    if (!settings.is_object()) return fallback;
    auto it = settings.find("editor");
    // get_ref throws on a value of another type, so a number or null has to leave here first.
    if (it == settings.end() || !it->is_string()) return fallback;
    const auto& value = it->get_ref<const std::string&>();
    if (value == "plain") return ExternalEditor::TextEdit;
    if (value == "vscode") return vs_code_found ? ExternalEditor::VsCode : ExternalEditor::TextEdit;
    return fallback;
}

ExternalEditor preferred_editor() { return editor_from_settings(load_settings(), find_vs_code().has_value()); }

void save_editor_setting(ExternalEditor editor) {
    (void)save_setting("editor", editor == ExternalEditor::VsCode ? "vscode" : "plain");
}

}  // namespace qv
