// The paper files: raster size, paper size and borderless paper.
#pragma once

#include "filter_base/filter_job.h"
#include "settings/param_table.h"

// Reads the raster width and height of the PageSize selected in settings from the paper
// information file into job->pageWidth and pageHeight. 0, or after its message: 1 the file cannot
// be opened, 6 malformed, 7 no entry for the paper.
int ReadPaperInfo(const char* path, FilterJob* job, const RcInfo* settings);

// Reads the paper width and height in points of the selected PageSize from the PaperDimension
// file beside the paper information file (checking the ImagingArea file there as well) into
// job->paperWidth and paperHeight. 0, or after its message: 1 a file cannot be opened, 7 no
// entry, 13 or 14 a bad ImagingArea or PaperDimension entry.
int ReadPaperDimensions(const char* path, FilterJob* job, const RcInfo* settings);

// 1 when the PageSize value name is a borderless paper size the filter knows, else 0 (also for
// a null name).
int IsBorderlessPaper(const char* valueName);
