/*
 * Fills the job record in order: settings file, row values, paper readers, then the line size; the
 * first failure ends it, leaving the record partly filled.
 */
#include "filter/job_settings.h"

#include "filter_base/paper_geometry.h"
#include "settings/param_ops.h"
#include "settings/rc_file.h"

int LoadSettings(FilterJob* job) {
    const int status = ReadRcFile(job->rcPath, &job->settings);
    if (status != 0) {
        return status;
    }
    return CopySettings(&job->settings, job);
}

int CopySettings(const RcInfo* settings, FilterJob* job) {
    job->mediaType = GetPjpInnerValue(kRowMediaType, settings);
    job->resolution = GetPjpInnerValue(kRowResolution, settings);
    job->duplex = GetPjpInnerValue(kRowDuplex, settings);
    job->paperCode = GetPjpInnerValue(kRowPageSize, settings);
    job->inputSlot = GetPjpInnerValue(kRowInputSlot, settings);
    job->colorMode = GetPjpInnerValue(kRowMonoColor, settings);
    job->collate = GetPjpInnerValue(kRowCollate, settings);
    // Taken as the plain number, without GetPjpInnerValue; RunJob turns anything below 2 into one
    // print.
    job->copies = settings->pParamTable[kRowCopies].nValue;

    int status = ReadPaperInfo(job->paperInfoPath, job, settings);
    if (status != 0) {
        return status;
    }
    status = ReadPaperDimensions(job->paperInfoPath, job, settings);
    if (status != 0) {
        return status;
    }
    // Three bytes a pixel, so a pageWidth of 1000 gives 3000; ReadPage streams only while this
    // relation holds.
    job->bytesPerLine = static_cast<std::int32_t>(job->pageWidth) * 3;
    return 0;
}
