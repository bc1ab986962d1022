// One PAPPL driver per installed model: its capabilities and defaults from the model's data.

#include <cstring>
#include <string>

#include "printer_app/app.h"
#include "printer_app/vendor_attributes.h"
#include "spool_common/hold_key.h"
#include "spool_common/setting_names.h"

namespace qvapp {
namespace {

// PAPPL's bits for the table's keywords.
pappl_color_mode_t ColorModeBit(std::string_view keyword) {
    const std::string_view value = qvspool::ValueNameOfIpp(qvspool::kKeyMonoColor, keyword);
    if (value == qvspool::kColorAuto) {
        return PAPPL_COLOR_MODE_AUTO;
    }
    if (value == qvspool::kColorFull) {
        return PAPPL_COLOR_MODE_COLOR;
    }
    return value == qvspool::kColorMono ? PAPPL_COLOR_MODE_MONOCHROME : 0;
}

pappl_sides_t SidesBit(std::string_view keyword) {
    const std::string_view value = qvspool::ValueNameOfIpp(qvspool::kKeyDuplex, keyword);
    if (value == qvspool::kDuplexNone) {
        return PAPPL_SIDES_ONE_SIDED;
    }
    if (value == qvspool::kDuplexLongEdge) {
        return PAPPL_SIDES_TWO_SIDED_LONG_EDGE;
    }
    return value == qvspool::kDuplexShortEdge ? PAPPL_SIDES_TWO_SIDED_SHORT_EDGE : 0;
}

void Copy(char* target, std::size_t size, const std::string& text) {
    papplCopyString(target, text.c_str(), size);
}

pappl_media_col_t MediaCol(const MediaSize& media, const std::string& source,
                           const std::string& type) {
    pappl_media_col_t col{};
    Copy(col.size_name, sizeof(col.size_name), media.pwgName);
    col.size_width = media.width;
    col.size_length = media.length;
    col.left_margin = media.left;
    col.right_margin = media.right;
    col.bottom_margin = media.bottom;
    col.top_margin = media.top;
    Copy(col.source, sizeof(col.source), source);
    Copy(col.type, sizeof(col.type), type);
    return col;
}

}  // namespace

bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* data, ipp_t** driver_attrs,
                    void* cbdata) {
    (void)device_id;
    const App& app = *static_cast<const App*>(cbdata);
    const Model* model = app.FindDriver(driver_name != nullptr ? driver_name : "");
    if (model == nullptr) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver '%s'.", driver_name);
        return false;
    }
    if (!FileDeviceAllowed(app.fileDeviceFolder, device_uri)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR,
                 "Refused the device '%s': file: devices only below '%s'.", device_uri,
                 app.fileDeviceFolder.c_str());
        return false;
    }
    const ModelCaps& caps = model->caps;

    data->extension = const_cast<Model*>(model);
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    Copy(data->make_and_model, sizeof(data->make_and_model), model->description);
    data->ppm = 20;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;

    data->color_supported = 0;
    for (const KeywordChoice& mode : caps.colorModes) {
        data->color_supported |= ColorModeBit(mode.keyword);
    }
    data->ppm_color = (data->color_supported & PAPPL_COLOR_MODE_COLOR) != 0 ? 20 : 0;
    data->color_default = ColorModeBit(caps.defaultColorMode);
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    // What the raster callbacks take; PAPPL compares every job's format with it.
    data->format = "image/pwg-raster";

    // Clients and conformance suites expect portrait; a job that asks for no orientation is
    // still turned to fit the paper (see the PAPPL patches).
    data->orient_default = IPP_ORIENT_PORTRAIT;

    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 300;
    data->x_default = data->y_default = 300;
    if (caps.defaultQuality != 0) {
        data->quality_default = static_cast<ipp_quality_t>(caps.defaultQuality);
    }

    data->sides_supported = 0;
    for (const KeywordChoice& side : caps.sides) {
        data->sides_supported |= SidesBit(side.keyword);
    }
    if (data->sides_supported == 0) {
        data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    }
    data->sides_default = SidesBit(caps.defaultSides);
    if (data->sides_default == 0) {
        data->sides_default = PAPPL_SIDES_ONE_SIDED;
    }
    // The filter turns the back sides itself: pages come in as they are read.
    data->duplex = caps.sides.size() > 1 ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;

    // Media: PAPPL 1.3 builds media-col-database itself, with one set of margins for every size
    // (those of the first bordered paper) and, when any paper is borderless, a borderless entry
    // for every size. A borderless request for a size the model prints only with margins gets
    // the bordered paper.
    const MediaSize& defaultMedia = caps.media[static_cast<std::size_t>(caps.defaultMedia)];
    data->num_media = 0;
    for (const std::string& name : caps.mediaNames) {
        if (data->num_media < PAPPL_MAX_MEDIA) {
            data->media[data->num_media++] = name.c_str();
        }
    }
    for (const MediaSize& media : caps.media) {
        data->borderless = data->borderless || media.borderless;
        if (!media.borderless && data->left_right == 0) {
            data->left_right = media.left;
            data->bottom_top = media.bottom;
        }
    }
    data->num_source = 0;
    for (const KeywordChoice& source : caps.sources) {
        // "auto" stays in the list: the defaults page offers only the listed sources, and a
        // stored "auto" must survive saving that page unchanged.
        if (data->num_source < PAPPL_MAX_SOURCE) {
            data->media_ready[data->num_source] =
                MediaCol(defaultMedia, source.keyword, caps.defaultType);
            data->source[data->num_source++] = source.keyword.c_str();
        }
    }
    data->num_type = 0;
    for (const KeywordChoice& type : caps.types) {
        if (data->num_type < PAPPL_MAX_TYPE) {
            data->type[data->num_type++] = type.keyword.c_str();
        }
    }
    data->media_default = MediaCol(defaultMedia, caps.defaultSource, caps.defaultType);

    // The hold key of private printing comes as IPP's job-password (what CUPS's IPP Everywhere
    // queues forward, unencrypted) or the job attribute quorvel-hold-key. It is no vendor
    // attribute: those get a printer default, a field on the defaults page and a place in the
    // state file, and a key must be none of these. Collated copies need none either: PAPPL
    // itself offers multiple-document-handling, so clients (CUPS's IPP backend among them) send it.
    ipp_t* attrs = ippNew();
    AddVendorAttributes(*model, *data, attrs);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported",
                  qvspool::kHoldKeyMaxDigits);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported",
                 nullptr, "none");
    *driver_attrs = attrs;
    return true;
}

const Model* App::FindDriver(std::string_view driverName) const {
    for (const Model& model : models) {
        if (model.driverName == driverName) {
            return &model;
        }
    }
    return nullptr;
}

}  // namespace qvapp
