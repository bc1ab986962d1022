// What one installed model offers over IPP, taken from the model's own data: media sizes with
// their margins, sources, types, qualities, colour modes, sides, the copies range and the stored
// defaults; and the way back from a job's IPP choices to settings-file changes.
#pragma once

#include <string>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"

namespace qvapp {

// One media size as IPP shows it. Lengths are in hundredths of millimetres.
struct MediaSize {
    std::string pwgName;  // standard PWG name where one exists, else a self-describing one
    std::string paper;    // PageSize value
    int width = 0;
    int length = 0;
    int left = 0;  // margins
    int right = 0;
    int bottom = 0;
    int top = 0;
    bool borderless = false;
};

// An IPP keyword and the settings-file value it stands for.
struct KeywordChoice {
    std::string keyword;
    std::string value;
};

struct QualityChoice {
    int quality = 0;  // print-quality enum: 3 draft, 4 normal, 5 high
    std::string value;
};

struct ModelCaps {
    std::string model;
    std::vector<MediaSize> media;         // one entry per size and border kind, model order
    std::vector<std::string> mediaNames;  // distinct PWG names, model order
    std::vector<KeywordChoice> sources;   // "auto" included when the model offers it
    std::vector<KeywordChoice> types;
    std::vector<QualityChoice> qualities;
    std::vector<KeywordChoice> colorModes;
    std::vector<KeywordChoice> sides;
    bool copiesSetting = false;  // the model has a Copies setting
    int copiesMin = 1;
    int copiesMax = 1;

    // Defaults, from the stored settings. defaultMedia indexes media; -1 when unknown.
    int defaultMedia = -1;
    std::string defaultSource;
    std::string defaultType;
    int defaultQuality = 0;
    std::string defaultColorMode;
    std::string defaultSides;
    int defaultCopies = 1;
};

// Builds the capabilities; 0, or nonzero with a one-line reason (a model without paper sizes).
int BuildModelCaps(const qvspool::ModelData& data, ModelCaps& caps, std::string& error);

// A job's choices in IPP terms; empty strings and zeros mean "not given".
struct JobRequest {
    std::string sizeName;
    int width = 0;  // hundredths of millimetres, used when the name is not one of the model's
    int length = 0;
    bool borderless = false;
    std::string source;
    std::string type;
    int quality = 0;
    std::string colorMode;
    std::string sides;
    int copies = 0;
};

// The settings-file changes for a job, and the paper it prints on. 0, or nonzero with a
// readable reason in error (a value the model does not offer).
int JobSettingChanges(const ModelCaps& caps, const JobRequest& request,
                      std::vector<qvspool::SettingChange>& changes, const MediaSize*& media,
                      std::string& error);

}  // namespace qvapp
