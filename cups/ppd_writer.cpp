/*
 * Builds a model's PPD in memory as one string and leaves writing it out to the caller. MakePpd
 * holds a single PpdText and passes it to the option functions, which append to it, so the order
 * of the calls is the order of the text. Header lines and the filter entries come first, then one
 * block for each setting with a PPD keyword, then the hold key and collation. A running number
 * goes through the blocks as their OrderDependency. ChoiceCode supplies the PostScript that CUPS's
 * renderers run for a choice; options that only the filter needs to see get empty code.
 */
#include "cups/ppd_writer.h"

#include <algorithm>
#include <cctype>

#include "spool_common/hold_key.h"
#include "spool_common/setting_names.h"
#include "spool_common/spooler_labels.h"

namespace qvcups {
namespace {

// The PDF filter's cost in *cupsFilter2, against CUPS's own filters (see MakePpd).
constexpr int kPdfFilterCost = 150;
// Every raster is 8-bit RGB at 300 dpi, also for grey: the filter makes grey itself.
constexpr std::string_view kRasterCode =
    "<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8/HWResolution[300 300]>>"
    "setpagedevice";

std::string Upper(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Translation strings are ISOLatin1 text without "/" and ":".
std::string Text(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Works byte by byte, so the length stays the same: "A4/A5" becomes "A4-A5", and a
        // two-byte UTF-8 letter becomes two dashes. The slash and colon have to go because they
        // end the name and the text in a PPD line.
        out.push_back(c == '/' || c == ':' || static_cast<unsigned char>(c) >= 0x80 ? '-' : c);
    }
    return out;
}

// A value that is neither of the two binding edges, an unknown one included, gives one-sided
// printing.
std::string DuplexCode(std::string_view valueName) {
    if (valueName == qvspool::kDuplexLongEdge) {
        return "<</Duplex true/Tumble false>>setpagedevice";
    }
    if (valueName == qvspool::kDuplexShortEdge) {
        return "<</Duplex true/Tumble true>>setpagedevice";
    }
    return "<</Duplex false>>setpagedevice";
}

// The PostScript code of a choice, by the setting's key and the model's value name.
std::string ChoiceCode(std::string_view key, std::string_view valueName, std::string_view choice) {
    if (key == qvspool::kKeyDuplex) {
        return DuplexCode(valueName);
    }
    // Each colour choice gets the same raster code, grey ones too, so picking one never changes
    // the pixel format that the filter reads.
    if (key == qvspool::kKeyMonoColor) {
        return std::string(kRasterCode);
    }
    if (key == qvspool::kKeyMediaType) {
        return "<</MediaType(" + std::string(choice) + ")>>setpagedevice";
    }
    // Other keys have no page device code; their choice reaches the filter only as a job option.
    return {};
}

// Collects PPD lines. A block is Open, then its Choice lines, then Close with the same keyword;
// nothing here checks that sequence.
class PpdText {
  public:
    void Line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }
    // Starts a PickOne block after a blank line. The default is written as given, so the caller
    // must also write a Choice of exactly that name. Only the display text goes through Text;
    // keyword and default must already be valid PPD names.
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
    // Moves the text out instead of copying it, so this is the last call on the object.
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

void PaperOptions(PpdText& ppd, const qvspool::ModelData& data, std::string_view defaultPaper,
                  int order) {
    // PageSize and PageRegion are two ways to ask for the same paper, so both get the full list,
    // the same default and the same order number.
    for (std::string_view keyword :
         {qvspool::PpdKeywordOf(qvspool::kKeyPageSize), qvspool::kPpdPageRegion}) {
        ppd.Open(keyword, qvspool::SettingLabelOf(qvspool::kKeyPageSize), order, defaultPaper);
        for (const qvspool::PaperSize& paper : data.papers) {
            // ImagingBBox null lifts any bounding box set earlier, so the page is not clipped to
            // the one of another paper.
            ppd.Choice(keyword, paper.name, paper.displayName,
                       "<</PageSize[" + std::to_string(paper.widthPoints) + " " +
                           std::to_string(paper.heightPoints) +
                           "]/ImagingBBox null>>setpagedevice");
        }
        ppd.Close(keyword);
    }
    ppd.Line("");
    ppd.Line("*DefaultImageableArea: " + std::string(defaultPaper));
    // The four numbers are the printable rectangle's edges in points from the sheet's lower left
    // corner, in the PPD's fixed order: left, bottom, right, top. These loops run over the same
    // list as the choices above, so each paper offered has both an area and a dimension.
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
    const std::string_view keyword = qvspool::PpdKeywordOf(setting.key);
    // The default is looked up as a PPD name instead of taking the stored value as it stands,
    // because the block below lists choices by their PPD names and can leave values out.
    ppd.Open(keyword, qvspool::SettingLabelOf(setting.key), order,
             qvspool::PpdDefaultOf(setting.key, setting.current));
    for (const qvspool::SettingChoice& choice : setting.choices) {
        const std::string_view name = qvspool::PpdChoiceOf(setting.key, choice.valueName);
        // An empty name marks a value that the PPD cannot offer; writing it would give a choice
        // line without a keyword.
        if (name.empty()) {
            continue;
        }
        // Both names are passed on: duplex code is chosen by the model's value name, while the
        // media type code carries the PPD choice.
        ppd.Choice(keyword, name,
                   qvspool::ValueLabelOf(setting.key, choice.valueName, choice.displayName),
                   ChoiceCode(setting.key, choice.valueName, name));
    }
    ppd.Close(keyword);
}

// A number as a custom option: the stored value is the one fixed choice.
void NumericOption(PpdText& ppd, const qvspool::Setting& setting, int order) {
    // A std::string, not a view, since the lines below join it to literals with +.
    const std::string keyword(qvspool::PpdKeywordOf(setting.key));
    ppd.Open(keyword, qvspool::SettingLabelOf(setting.key), order, setting.current);
    ppd.Choice(keyword, setting.current, setting.current, "");
    ppd.Close(keyword);
    ppd.Line("*Custom" + keyword + " True/Custom: \"\"");
    // The 1 is the parameter's position, followed by its type and its lowest and highest value.
    ppd.Line("*ParamCustom" + keyword + " Value/Value: 1 int " + std::to_string(setting.minimum) +
             " " + std::to_string(setting.maximum));
}

void HoldKeyOption(PpdText& ppd, int order) {
    const std::string keyword(qvspool::kHoldKeyPpdOption);
    // The fixed choice None is the default, so a job carries no key unless the user enters one.
    ppd.Open(keyword, qvspool::kHoldKeyLabel, order, qvspool::kHoldKeyPpdNone);
    ppd.Choice(keyword, qvspool::kHoldKeyPpdNone, qvspool::kHoldKeyNoneLabel, "");
    ppd.Close(keyword);
    ppd.Line("*Custom" + keyword + " True/" + std::string(qvspool::kHoldKeyCustomLabel) + ": \"\"");
    // For a passcode the two limits are the least and greatest number of digits, not a range of
    // values as for the int parameter in NumericOption.
    ppd.Line("*ParamCustom" + keyword + " Passcode/" + std::string(qvspool::kHoldKeyParamLabel) +
             ": 1 passcode " + std::to_string(qvspool::kHoldKeyMinDigits) + " " +
             std::to_string(qvspool::kHoldKeyMaxDigits));
}

// Collation is the driver's: with the option in the PPD, CUPS leaves collated copies to it.
void CollateOption(PpdText& ppd, bool collated, int order) {
    const std::string keyword(qvspool::kPpdCollate);
    const std::string_view key = qvspool::kKeyCollate;
    ppd.Line("");
    // The opening lines are written here because Open always declares PickOne, while this option
    // is Boolean with the choices True and False.
    ppd.Line("*OpenUI *" + keyword + "/" + Text(qvspool::SettingLabelOf(key)) + ": Boolean");
    ppd.Line("*OrderDependency: " + std::to_string(order) + " AnySetup *" + keyword);
    ppd.Line("*Default" + keyword + ": " +
             std::string(collated ? qvspool::kPpdTrue : qvspool::kPpdFalse));
    ppd.Choice(keyword, qvspool::kPpdTrue, qvspool::ValueLabelOf(key, qvspool::kValueOn, ""), "");
    ppd.Choice(keyword, qvspool::kPpdFalse, qvspool::ValueLabelOf(key, qvspool::kValueOff, ""), "");
    ppd.Close(keyword);
}

}  // namespace

std::string MakePpd(const qvspool::ModelData& data, std::string_view printersRoot) {
    const std::string product = Upper(data.model);
    const std::string name = qvspool::ProductName(data.model);
    const qvspool::Setting* color = data.Find(qvspool::kKeyMonoColor);
    // One choice other than mono is enough to make a colour device. A model without the colour
    // setting, where Find gives null, counts as monochrome.
    const bool colorDevice =
        color != nullptr && std::any_of(color->choices.begin(), color->choices.end(),
                                        [](const qvspool::SettingChoice& c) {
                                            return c.valueName != qvspool::kColorMono;
                                        });
    // The colour space is the one the ColorModel choice names.
    const std::string_view colorSpace = qvspool::PpdChoiceOf(
        qvspool::kKeyMonoColor, colorDevice ? qvspool::kColorFull : qvspool::kColorMono);

    PpdText ppd;
    ppd.Line("*PPD-Adobe: \"4.3\"");
    ppd.Line("*% " + name + ": made by qvppdgen from the model's function list, stored settings");
    ppd.Line("*% and paper files.");
    ppd.Line("*FormatVersion: \"4.3\"");
    ppd.Line("*FileVersion: \"1.0\"");
    ppd.Line("*LanguageVersion: English");
    ppd.Line("*LanguageEncoding: ISOLatin1");
    // Cut to eight characters for the 8.3 file name form: "abcd-12345" becomes "ABCD-123.PPD". A
    // shorter name is used whole.
    ppd.Line("*PCFileName: \"" + product.substr(0, 8) + ".PPD\"");
    ppd.Line("*Product: \"(" + product + ")\"");
    ppd.Line("*Manufacturer: \"Quorvel\"");
    ppd.Line("*ModelName: \"" + name + "\"");
    ppd.Line("*ShortNickName: \"" + name + "\"");
    ppd.Line("*NickName: \"" + name + "\"");
    ppd.Line("*PSVersion: \"(3010.000) 0\"");
    ppd.Line("*LanguageLevel: \"3\"");
    ppd.Line(std::string("*ColorDevice: ") + (colorDevice ? "True" : "False"));
    ppd.Line("*DefaultColorSpace: " + std::string(colorSpace));
    ppd.Line("*FileSystem: False");
    ppd.Line("*Throughput: \"1\"");
    ppd.Line("*LandscapeOrientation: Plus90");
    ppd.Line("*TTRasterizer: Type42");
    ppd.Line("*1284DeviceID: \"MFG:Quorvel;MDL:" + product + ";CMD:PJL,PWGRaster;\"");
    ppd.Line("*cupsVersion: 2.4");
    // The driver makes the copies by its own policy (the same for every way in): CUPS hands the
    // filter the count and the collate option, and the raster holds each page once.
    ppd.Line("*cupsManualCopies: False");
    // This cost of 100 counts in both comparisons below. After pdftopdf, PDF costs 150 here
    // against 99 + 100 = 199 through raster; images cost 100 + 100 = 200 against 65 + 150 = 215.
    // By these figures kPdfFilterCost has to stay above 135 and below 199, or one of the two
    // choices flips.
    ppd.Line("*cupsFilter2: \"application/vnd.cups-raster application/vnd.quorvel-pw 100 " +
             std::string(kFilterName) + "\"");
    // cupsd takes the cheapest chain. PDF goes pdftopdf (66) and this filter, which renders with
    // the driver's own Ghostscript command line, instead of through CUPS's raster (gstoraster 99
    // and the raster filter 100); images keep imagetoraster (100 + 100 against imagetopdf 65 and
    // this).
    ppd.Line("*cupsFilter2: \"application/vnd.cups-pdf application/vnd.quorvel-pw " +
             std::to_string(kPdfFilterCost) + " " + std::string(kPdfFilterName) + "\"");
    ppd.Line("*" + std::string(kRootKeyword) + ": \"" + std::string(printersRoot) + "\"");
    // The model is written in its own spelling, not in the upper case of product, because the
    // filter finds the model's files by it.
    ppd.Line("*" + std::string(kModelKeyword) + ": \"" + data.model + "\"");
    // A single fixed resolution, at order 5 so that its code runs before that of the settings,
    // which start at 10.
    ppd.Open(qvspool::kPpdResolution, qvspool::kPpdResolutionLabel, 5,
             qvspool::kPpdResolutionChoice);
    ppd.Choice(qvspool::kPpdResolution, qvspool::kPpdResolutionChoice,
               qvspool::kPpdResolutionChoiceLabel, kRasterCode);
    ppd.Close(qvspool::kPpdResolution);

    int order = 10;
    for (const qvspool::Setting& setting : data.settings) {
        if (qvspool::PpdKeywordOf(setting.key).empty()) {
            continue;  // CUPS handles it
        }
        // Paper is tested first because it needs more than a list: two keywords and the area and
        // dimension tables.
        if (setting.key == qvspool::kKeyPageSize) {
            PaperOptions(ppd, data, setting.current, order);
        } else if (setting.numeric) {
            NumericOption(ppd, setting, order);
        } else {
            ListOption(ppd, setting, order);
        }
        // Skipped settings do not get here and use up no number: with three written settings the
        // orders are 10, 15 and 20, and the next block gets 25.
        order += 5;
    }
    // Settings the function list does not govern (blank-page skip): every value is offered.
    for (const qvspool::Setting& other : data.others) {
        if (!qvspool::PpdKeywordOf(other.key).empty()) {
            ListOption(ppd, other, order);
            order += 5;
        }
    }
    HoldKeyOption(ppd, order);
    if (const qvspool::Setting* collate = data.Find(qvspool::kKeyCollate)) {
        // The hold key took order itself without advancing it, hence the + 5. A model without a
        // collate setting gets no such option.
        CollateOption(ppd, collate->current == qvspool::kValueOn, order + 5);
    }
    ppd.Line("");
    ppd.Line("*% End of " + name);
    return ppd.Take();
}

}  // namespace qvcups
