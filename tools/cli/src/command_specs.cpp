// What each command of quenfel.exe accepts, and its help text. Portable data; main thread.
#include <algorithm>
#include <vector>

#include "commands.h"

namespace quenfel::cli {
namespace {

const OptionSpec kDevice{"device", "N",
                         "the N-th scanner among the \"Talvora\" devices (default 1; see `quenfel devices`)"};
const OptionSpec kWaitFinger{"wait-finger", "SECONDS",
                             "how long to wait for a finger on the plate (default 30)"};
const OptionSpec kGallery{"gallery", "DIR", "the folder of enrolled templates (default .\\gallery)"};
const OptionSpec kEnrollGallery{"gallery", "DIR",
                                "the folder of enrolled templates (default .\\gallery); made when missing, "
                                "if the folder it lies in exists"};
const OptionSpec kThreshold{"threshold", "SCORE",
                            "the score from which two prints count as one finger (default: the score "
                            "that 1 in 1,000 pairs of different fingers reach), 0 to 1000"};

const OptionSpec kOutFormat{"format", "vek|iso|ansi",
                            "the format of OUT: the 512-byte template file (vek, the default), an ISO/IEC "
                            "19794-2:2005 or an ANSI/INCITS 378-2004 minutiae record"};

std::vector<CommandSpec> MakeSpecs() {
  return {
      {"version",
       "show the versions of quenfel.exe and Quenfel.dll",
       {},
       {},
       "Prints the version of this tool and the version text that Quenfel.dll reports (QFVersion).",
       "0 always"},
      {"devices",
       "list the video-input devices and the scanners among them",
       {},
       {},
       "Lists every video-input device that DirectShow knows, in the order the driver walks them. Devices\n"
       "whose name contains \"Talvora\" are scanners: the column `--device` shows the number that\n"
       "--device (and QFInitDevEx) takes to open each of them.",
       "0 at least one scanner, 1 none, 2 the devices could not be listed"},
      {"capture",
       "capture one fingerprint image and save it as a BMP or PNG",
       {},
       {kDevice,
        {"out", "FILE",
         "where to save the image: a name ending in .png a PNG, any other the driver's BMP "
         "(default finger.bmp)"},
        {"wait-finger", "SECONDS",
         "first wait up to SECONDS for a finger on the plate (default: capture at once)"}},
       "Opens the scanner, optionally waits for a finger (FPIsFingerOn), captures one image\n"
       "(QFReadFingerFromSensor) and saves it as a 256 x 304 8-bit grey BMP (QFSaveFingerToFile), or as\n"
       "an 8-bit grey PNG when FILE ends in .png.",
       "0 captured and saved, 1 no finger within the wait, 2 error (no scanner, no frames, file not "
       "written)"},
      {"enroll",
       "enroll a finger from several impressions into the gallery",
       {"NAME"},
       {kDevice,
        {"samples", "N", "how many impressions to take (default 3)"},
        kWaitFinger,
        kEnrollGallery,
        kThreshold},
       "Takes N impressions of one finger (lift it and place it again between them), checks that each\n"
       "shows a finger and gives a template, merges up to five of them (those agreeing best with the\n"
       "others; one that does not match is left out) into one template that covers more of the finger\n"
       "(MergeTemplates), and keeps it as GALLERY\\NAME.tpl, with the image of the impression agreeing\n"
       "best as GALLERY\\NAME.bmp (one impression, or impressions that cannot be merged: that\n"
       "impression's template). NAME may hold letters, digits, '-', '_' and '.'. Enrolling a NAME\n"
       "again replaces it.",
       "0 enrolled, 1 no finger or the impressions do not agree, 2 error"},
      {"verify",
       "compare a finger on the plate with one enrolled finger",
       {"NAME"},
       {kDevice, kWaitFinger, kGallery, kThreshold},
       "Captures the finger on the plate, makes its template and compares GALLERY\\NAME.tpl with it\n"
       "(QFIdentify, the enrolled template first). Prints the score and the verdict.",
       "0 match, 1 no match or no finger, 2 error (NAME not enrolled or its template damaged, no scanner)"},
      {"identify",
       "find the finger on the plate among all enrolled fingers",
       {},
       {kDevice,
        kWaitFinger,
        kGallery,
        kThreshold,
        {"scores", "", "also print the score against every enrolled finger"}},
       "Captures the finger on the plate, makes its template and searches every template of the gallery\n"
       "with one QFQuickSearch call. Prints the best candidate, its score and the verdict. A gallery file\n"
       "that is not a valid template is left out of the search with a warning naming it.",
       "0 found, 1 no enrolled finger matches or no finger, 2 error (empty gallery, no scanner)"},
      {"extract",
       "make a template file or a standard minutiae record from an image file",
       {"IMAGE.bmp", "OUT"},
       {kOutFormat},
       "Loads a 256 x 304 8-bit grey BMP (QFLoadFingerFromFile) and extracts its template (QFExtract).\n"
       "With --format vek (the default) writes the 512-byte template file (QFSaveFeatureToFile); with iso\n"
       "or ansi, an ISO/IEC 19794-2:2005 or ANSI/INCITS 378-2004 minutiae record of its minutiae\n"
       "(TemplateToIsoRecord, TemplateToAnsiRecord of the algorithm library).",
       "0 written, 1 no usable fingerprint in the image, 2 error"},
      {"match",
       "compare two fingerprints, each a template, a minutiae record or an image file",
       {"A", "B"},
       {kThreshold},
       "Compares A with B (QFIdentify(A, B)): A is the enrolled (reference) fingerprint, B the new one;\n"
       "the score may differ the other way round, and the thresholds were measured in this order.\n"
       "Each is a 512-byte template file, an ISO/IEC 19794-2:2005 or\n"
       "ANSI/INCITS 378-2004 minutiae record (its first finger view, read by the algorithm library;\n"
       "ISO when its 4-byte record length equals the file's size, ANSI when its 2- or 6-byte one does;\n"
       "the tool says which it read), or a 256 x 304 8-bit grey BMP, whose template is extracted first.\n"
       "Prints the score and the verdict.",
       "0 match, 1 no match (or no usable fingerprint in an image), 2 error (a file that is not a valid\n"
       "template, record or image)"},
      {"convert",
       "write a template in another format: template file, ISO or ANSI minutiae record",
       {"IN", "OUT"},
       {{"format", "vek|iso|ansi", "the format of OUT (needed)"}},
       "Reads IN as `match` reads its files (a template file, a minutiae record, or an image whose template\n"
       "is extracted) and writes it to OUT in the format --format names. A template read from a record\n"
       "holds its minutiae only, so it compares a little less well than the one extracted from the image.",
       "0 written, 1 no usable fingerprint in an image, 2 error (IN not a valid template, record or image,\n"
       "no --format, OUT not written)"},
      {"show",
       "draw a print with its minutiae, or two prints with their paired minutiae, into a PNG",
       {"IMAGE.bmp", "[IMAGE2.bmp]"},
       {{"out", "FILE.png", "the picture to write (needed)"},
        {"orientation", "",
         "also draw the ridge orientation, one segment per 32 x 32 px cell of the template"},
        {"scale", "N", "draw each image pixel as N x N pixels, 1 to 4 (default 2)"},
        kThreshold},
       "Loads each 256 x 304 8-bit grey BMP (QFLoadFingerFromFile) and extracts its template (QFExtract).\n"
       "With one image: the print in grey with its minutiae, ridge endings red rings and bifurcations\n"
       "blue squares, each with a tick in its direction, and the template's foreground outlined in amber;\n"
       "the caption gives the minutiae count and the template's quality (0..100). With two: both prints\n"
       "side by side, the unpaired minutiae faint, each pair of minutiae that the comparison paired joined\n"
       "by a magenta line (Match2FpPairs of the algorithm library, the score of QFIdentify), and the score\n"
       "and the decision at the threshold in the caption. The first image is taken as the enrolled print.",
       "0 written, 2 error (an image that cannot be read or gives no template, FILE.png not written)"},
      {"preview",
       "show the scanner's live picture in a window",
       {},
       {kDevice, {"seconds", "N", "close the window after N seconds; 0 keeps it until closed (default 10)"}},
       "Opens a window and hands it to the driver (QFInitDevEx with the window), which shows the live\n"
       "picture in it. The title tells whether a finger lies on the plate (FPIsFingerOn).",
       "0 shown (or stopped by Ctrl+C), 2 error (no scanner, no window, no frame within 10 s)"},
      {"bench",
       "measure capture latency and rate, extraction and comparison times",
       {},
       {kDevice,
        {"reads", "N", "how many captures and extractions to time (default 100)"},
        {"image", "FILE.bmp", "time extraction and comparison on this image, without a scanner"}},
       "Opens the scanner and times N captures (QFReadFingerFromSensor) and N finger tests (FPIsFingerOn):\n"
       "mean, median, 99th percentile, slowest and rate. Then times extraction (QFExtract), comparison\n"
       "(QFIdentify) and a 1:N search over 1,000 templates (QFQuickSearch) on the captured prints.",
       "0 measured, 2 error (no scanner, no frames, no usable print)"},
  };
}

}  // namespace

std::span<const CommandSpec> CommandSpecs() {
  static const std::vector<CommandSpec> syntaxes = MakeSpecs();
  return syntaxes;
}

const CommandSpec* FindCommandSpec(std::string_view name) {
  const auto syntaxes = CommandSpecs();
  const auto it =
      std::find_if(syntaxes.begin(), syntaxes.end(), [&](const CommandSpec& s) { return s.name == name; });
  return it == syntaxes.end() ? nullptr : &*it;
}

}  // namespace quenfel::cli
