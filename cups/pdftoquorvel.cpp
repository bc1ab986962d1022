/*
 * Hands the command line unchanged to RunPdfFilter, whose result becomes the exit status.
 */
#include "cups/pdf_filter.h"

int main(int argc, char** argv) {
    return qvcups::RunPdfFilter(argc, argv);
}
