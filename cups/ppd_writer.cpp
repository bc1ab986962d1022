#include "cups/ppd_writer.h"

#include <algorithm>
#include <cctype>

#include "cups/ppd_names.h"
#include "spool_common/spooler_labels.h"

namespace qvcups {
namespace {

// Every raster is 8-bit RGB at 300 dpi, also for grey: the filter makes grey itself.
constexpr std::string_view kRasterCode =
    "<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8/HWResolution[300 300]>>"
    "setpagedevice";

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Translation strings are ISOLatin1 text without "/" and ":".
std::string Text(std::string_view text) {
    std::string out;
    for (char c : text) {
        out.push_back(c == '/' || c == ':' || static_cast<unsigned char>(c) >= 0x80 ? '-' : c);
    }
    return out;
}

std::string DuplexCode(std::string_view choice) {
    if (choice == "DuplexNoTumble") {
        return "<</Duplex true/Tumble false>>setpagedevice";
    }
    if (choice == "DuplexTumble") {
        return "<</Duplex true/Tumble true>>setpagedevice";
    }
    return "<</Duplex false>>setpagedevice";
}

std::string ChoiceCode(std::string_view keyword, std::string_view choice) {
    if (keyword == "Duplex") {
        return DuplexCode(choice);
    }
    if (keyword == "ColorModel") {
        return std::string(kRasterCode);
    }
    if (keyword == "MediaType") {
        return "<</MediaType(" + std::string(choice) + ")>>setpagedevice";
    }
    return {};
}

class PpdText {
  public:
    void Line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }
    void Open(std::string_view keyword, std::string_view text, int order,
              std::string_view defaultChoice) {
        Line("");
        Line("*OpenUI *" + std::string(keyword) + "/" + Text(text) + ": PickOne");
        Line("*OrderDependency: " + std::to_string(order) + " AnySetup *" + std::string(keyword));
        Line("*Default" + std::string(keyword) + ": " + std::string(defaultChoice));
    }
    void Choice(std::string_view keyword, std::string_view choice, std::string_view text,
                std::string_view code) {
        Line("*" + std::string(keyword) + " " + std::string(choice) + "/" + Text(text) + ": \"" +
             std::string(code) + "\"");
    }
    void Close(std::string_view keyword) { Line("*CloseUI: *" + std::string(keyword)); }
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

void PaperOptions(PpdText& ppd, const qvspool::ModelData& data, std::string_view defaultPaper,
                  int order) {
    for (std::string_view keyword : {"PageSize", "PageRegion"}) {
        ppd.Open(keyword, "Media Size", order, defaultPaper);
        for (const qvspool::PaperSize& paper : data.papers) {
            ppd.Choice(keyword, paper.name, paper.displayName,
                       "<</PageSize[" + std::to_string(paper.widthPoints) + " " +
                           std::to_string(paper.heightPoints) +
                           "]/ImagingBBox null>>setpagedevice");
        }
        ppd.Close(keyword);
    }
    ppd.Line("");
    ppd.Line("*DefaultImageableArea: " + std::string(defaultPaper));
    for (const qvspool::PaperSize& paper : data.papers) {
        ppd.Line("*ImageableArea " + paper.name + "/" + Text(paper.displayName) + ": \"" +
                 std::to_string(paper.left) + " " + std::to_string(paper.bottom) + " " +
                 std::to_string(paper.right) + " " + std::to_string(paper.top) + "\"");
    }
    ppd.Line("*DefaultPaperDimension: " + std::string(defaultPaper));
    for (const qvspool::PaperSize& paper : data.papers) {
        ppd.Line("*PaperDimension " + paper.name + "/" + Text(paper.displayName) + ": \"" +
                 std::to_string(paper.widthPoints) + " " + std::to_string(paper.heightPoints) +
                 "\"");
    }
}

void ListOption(PpdText& ppd, const qvspool::Setting& setting, int order) {
    const std::string_view keyword = PpdKeywordOf(setting.key);
    ppd.Open(keyword, PpdTextOf(setting.key), order, PpdDefaultOf(setting));
    for (const qvspool::SettingChoice& choice : setting.choices) {
        const std::string_view name = PpdChoiceOf(setting.key, choice.valueName);
        if (name.empty()) {
            continue;
        }
        ppd.Choice(keyword, name,
                   qvspool::ValueLabel(setting.key, choice.valueName, choice.displayName),
                   ChoiceCode(keyword, name));
    }
    ppd.Close(keyword);
}

// A number as a custom option: the stored value is the one fixed choice.
void NumericOption(PpdText& ppd, const qvspool::Setting& setting, int order) {
    const std::string& keyword = setting.key;
    ppd.Open(keyword, qvspool::SettingLabel(keyword), order, setting.current);
    ppd.Choice(keyword, setting.current, setting.current, "");
    ppd.Close(keyword);
    ppd.Line("*Custom" + keyword + " True/Custom: \"\"");
    ppd.Line("*ParamCustom" + keyword + " Value/Value: 1 int " + std::to_string(setting.minimum) +
             " " + std::to_string(setting.maximum));
}

void HoldKeyOption(PpdText& ppd, int order) {
    const std::string keyword(kHoldKeyOption);
    ppd.Open(keyword, "Private Printing", order, kHoldKeyNone);
    ppd.Choice(keyword, kHoldKeyNone, "Print at once", "");
    ppd.Close(keyword);
    ppd.Line("*Custom" + keyword + " True/Hold With Key: \"\"");
    ppd.Line("*ParamCustom" + keyword + " Passcode/Key: 1 passcode " +
             std::to_string(kHoldKeyMinLength) + " " + std::to_string(kHoldKeyMaxLength));
}

// Collation is the driver's: with the option in the PPD, CUPS leaves collated copies to it.
void CollateOption(PpdText& ppd, bool collated, int order) {
    ppd.Line("");
    ppd.Line("*OpenUI *Collate/Collate Copies: Boolean");
    ppd.Line("*OrderDependency: " + std::to_string(order) + " AnySetup *Collate");
    ppd.Line(std::string("*DefaultCollate: ") + (collated ? "True" : "False"));
    ppd.Line("*Collate True/On: \"\"");
    ppd.Line("*Collate False/Off: \"\"");
    ppd.Line("*CloseUI: *Collate");
}

}  // namespace

std::string MakePpd(const qvspool::ModelData& data, std::string_view printersRoot) {
    const std::string product = Upper(data.model);
    const std::string name = qvspool::ProductName(data.model);
    const qvspool::Setting* color = data.Find("QVMonoColor");
    const bool colorDevice =
        color != nullptr &&
        std::any_of(color->choices.begin(), color->choices.end(),
                    [](const qvspool::SettingChoice& c) { return c.valueName != "Mono"; });

    PpdText ppd;
    ppd.Line("*PPD-Adobe: \"4.3\"");
    ppd.Line("*% " + name + ": made by qvppdgen from the model's function list, stored settings");
    ppd.Line("*% and paper files.");
    ppd.Line("*FormatVersion: \"4.3\"");
    ppd.Line("*FileVersion: \"1.0\"");
    ppd.Line("*LanguageVersion: English");
    ppd.Line("*LanguageEncoding: ISOLatin1");
    ppd.Line("*PCFileName: \"" + product.substr(0, 8) + ".PPD\"");
    ppd.Line("*Product: \"(" + product + ")\"");
    ppd.Line("*Manufacturer: \"Quorvel\"");
    ppd.Line("*ModelName: \"" + name + "\"");
    ppd.Line("*ShortNickName: \"" + name + "\"");
    ppd.Line("*NickName: \"" + name + "\"");
    ppd.Line("*PSVersion: \"(3010.000) 0\"");
    ppd.Line("*LanguageLevel: \"3\"");
    ppd.Line(std::string("*ColorDevice: ") + (colorDevice ? "True" : "False"));
    ppd.Line(std::string("*DefaultColorSpace: ") + (colorDevice ? "RGB" : "Gray"));
    ppd.Line("*FileSystem: False");
    ppd.Line("*Throughput: \"1\"");
    ppd.Line("*LandscapeOrientation: Plus90");
    ppd.Line("*TTRasterizer: Type42");
    ppd.Line("*1284DeviceID: \"MFG:Quorvel;MDL:" + product + ";CMD:PJL,PWGRaster;\"");
    ppd.Line("*cupsVersion: 2.4");
    // The driver makes the copies by its own policy (the same for every way in): CUPS hands the
    // filter the count and the collate option, and the raster holds each page once.
    ppd.Line("*cupsManualCopies: False");
    ppd.Line("*cupsFilter2: \"application/vnd.cups-raster application/vnd.quorvel-pw 100 " +
             std::string(kFilterName) + "\"");
    ppd.Line("*" + std::string(kRootKeyword) + ": \"" + std::string(printersRoot) + "\"");
    ppd.Line("*" + std::string(kModelKeyword) + ": \"" + data.model + "\"");
    ppd.Open("Resolution", "Resolution", 5, "300dpi");
    ppd.Choice("Resolution", "300dpi", "300 DPI", kRasterCode);
    ppd.Close("Resolution");

    int order = 10;
    for (const qvspool::Setting& setting : data.settings) {
        if (HandledByCups(setting.key)) {
            continue;
        }
        if (setting.key == "PageSize") {
            PaperOptions(ppd, data, setting.current, order);
        } else if (setting.numeric) {
            NumericOption(ppd, setting, order);
        } else {
            ListOption(ppd, setting, order);
        }
        order += 5;
    }
    HoldKeyOption(ppd, order);
    if (const qvspool::Setting* collate = data.Find("Collate")) {
        CollateOption(ppd, collate->current == "ON", order + 5);
    }
    ppd.Line("");
    ppd.Line("*% End of " + name);
    return ppd.Take();
}

}  // namespace qvcups
