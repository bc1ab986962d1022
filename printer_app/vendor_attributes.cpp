/*
 * Publishes a model's vendor settings to PAPPL as printer attributes and web labels, and turns a
 * job's values for them back into settings changes. The list from VendorSettings drives both
 * directions, so a job is searched for the same attribute names that were announced for the model.
 * A job that leaves an attribute out falls back to the printer's -default attribute. The label
 * text is built once and registered for every listed language.
 */
#include "printer_app/vendor_attributes.h"

#include <cstdlib>
#include <memory>

#include "printer_app/vendor_settings.h"

namespace qvapp {
namespace {

// The languages PAPPL's web interface speaks: the labels are English, which reads better there
// than a bare keyword.
constexpr const char* kLanguages[] = {"de", "en", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// Lets a unique_ptr free the attributes on every way out of AddVendorChanges, the early error
// return included.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

}  // namespace

void AddVendorAttributes(const Model& model, pappl_pr_driver_data_t& data, ipp_t* attrs) {
    data.num_vendor = 0;
    for (const VendorSetting& setting : VendorSettings(model.data)) {
        // The driver data has room for PAPPL_MAX_VENDOR names. Settings beyond that get neither a
        // name nor attributes, so the two stay in step.
        if (data.num_vendor >= PAPPL_MAX_VENDOR) {
            break;
        }
        // The table's names are string literals: NUL-terminated and never freed.
        const char* name = setting.name->ipp.data();
        data.vendor[data.num_vendor++] = name;
        const std::string supported = std::string(name) + "-supported";
        const std::string fallback = std::string(name) + "-default";
        if (setting.numeric) {
            ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), setting.minimum,
                        setting.maximum);
            ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, fallback.c_str(),
                          std::atoi(setting.defaultValue.c_str()));
        } else {
            // These pointers borrow from setting.choices; libcups copies the strings, so they need
            // to last only until ippAddStrings returns.
            std::vector<const char*> keywords;
            for (const VendorChoice& choice : setting.choices) {
                keywords.push_back(choice.keyword.c_str());
            }
            ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                          static_cast<int>(keywords.size()), nullptr, keywords.data());
            ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr,
                         setting.defaultValue.c_str());
        }
    }
}

// The first call builds the text from its app's models; a later call registers that same text,
// whatever app it passes.
void AddVendorLabels(pappl_system_t* system, const App& app) {
    // PAPPL keeps the text, not a copy: it lives as long as the program.
    static const std::string strings = [&app] {
        std::vector<const qvspool::ModelData*> models;
        for (const Model& model : app.models) {
            models.push_back(&model.data);
        }
        return VendorStrings(models);
    }();
    if (strings.empty()) {
        return;
    }
    for (const char* language : kLanguages) {
        const std::string path = std::string("/quorvel-") + language + ".strings";
        papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
    }
}

// Stops at the first refused value; changes appended before it stay in the vector.
int AddVendorChanges(pappl_job_t* job, const pappl_pr_options_t& options, const Model& model,
                     std::vector<qvspool::SettingChange>& changes, std::string& error) {
    const std::unique_ptr<ipp_t, IppDeleter> printer(
        papplPrinterGetDriverAttributes(papplJobGetPrinter(job)));
    const qvspool::StoredSettings stored(model.data);
    for (const VendorSetting& setting : VendorSettings(model.data)) {
        const std::string name(setting.name->ipp);
        std::string value;
        if (const char* given = cupsGetOption(name.c_str(), options.num_vendor, options.vendor);
            given != nullptr) {
            value = given;
        } else if (ipp_attribute_t* fallback =
                       ippFindAttribute(printer.get(), (name + "-default").c_str(), IPP_TAG_ZERO);
                   fallback != nullptr) {
            // The default is found under any value tag and turned into text, so an integer 5
            // becomes "5", the form VendorChange takes from a job too.
            char text[256];
            ippAttributeString(fallback, text, sizeof(text));
            value = text;
        } else {
            // With neither a job value nor a default, the setting adds no change.
            continue;
        }
        qvspool::SettingChange change;
        if (VendorChange(model.data, stored, setting, value, change, error) != 0) {
            return 1;
        }
        changes.push_back(std::move(change));
    }
    return 0;
}

}  // namespace qvapp
