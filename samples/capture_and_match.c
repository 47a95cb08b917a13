/* capture_and_match.c: the smallest useful host of Quenfel.dll, on one thread.
 * It opens the scanner, waits for a finger, captures it and saves the image as finger.bmp, makes a
 * template of it, captures a second impression and compares the two templates, once through the plain
 * QFIdentify and once through the decorated FPMatch found with GetProcAddress (the way a C or MinGW
 * host reaches the decorated FP functions).
 *
 * Usage: capture_and_match [DEVICE]   DEVICE: 1 for the first scanner (default), 2 for the second ...
 * Exit status: 0 the impressions match, 1 they do not or no finger came, 2 an error. */
#include <stdio.h>
#include <stdlib.h>

#include "quenfel.h"
#include "vek_algorithm.h" /* the measured thresholds only; nothing of the algorithm library is linked */

/* Scores at or above this count as the same finger: the score that 1 in 1,000 pairs of different
 * fingers reach (docs/templates.md gives the scale, the three thresholds and how to choose one). */
#define MATCH_THRESHOLD VEK_THRESHOLD_FMR_0_1_PERCENT
#define FINGER_WAIT_MS 30000

/* Whether this process can make a window. The driver's video preview needs one (a hidden one when the
 * host gives none), so without a display the open fails just as it does without a scanner: under Wine
 * on a machine with no X display, window creation fails (unless the prefix uses Wine's null graphics
 * driver). */
static int can_make_windows(void) {
  const HWND window =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, GetModuleHandleA(NULL), NULL);
  if (window == NULL) return 0;
  DestroyWindow(window);
  return 1;
}

/* Waits until a finger lies on the plate: 1 finger, 0 none within FINGER_WAIT_MS, -1 no frames. */
static int wait_for_finger(void) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < FINGER_WAIT_MS) {
    const int on = FPIsFingerOn();
    if (on == ScanTimeoutCode) return -1;
    if (on == 1) return 1;
  }
  return 0;
}

/* Waits for a finger, captures it and makes its template: 1 done, 0 no finger or no print, -1 error. */
static int capture_template(uint8_t* image, uint8_t* featureTemplate) {
  const int finger = wait_for_finger();
  if (finger <= 0) {
    fprintf(stderr, finger < 0 ? "the scanner sends no frames\n" : "no finger on the plate\n");
    return finger;
  }
  if (QFReadFingerFromSensor(image) == ScanTimeoutCode) {
    fprintf(stderr, "the scanner sent no frame within 10 seconds\n");
    return -1;
  }
  if (QFExtract(image, featureTemplate) == 0) {
    fprintf(stderr, "no usable fingerprint in the image\n");
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  static uint8_t image[QUENFEL_IMAGE_BYTES];
  static uint8_t first[QUENFEL_TEMPLATE_BYTES];
  static uint8_t second[QUENFEL_TEMPLATE_BYTES];
  char version[QUENFEL_VERSION_BYTES];
  const int device = argc > 1 ? atoi(argv[1]) : 1;
  int status = 2;

  QFVersion(version);
  printf("%s\n", version);
  if (!QFInitDevEx(NULL, device)) {
    /* The open fails alike for both causes: tell a missing display from a missing scanner. */
    if (!can_make_windows()) {
      fprintf(stderr,
              "no display: this process cannot make windows, and the scanner's video preview needs "
              "one (under Wine without a display: run under xvfb-run -a, or give the prefix Wine's null "
              "graphics driver, tools/wine-scanner-prefix.sh --graphics-null)\n");
      return 2;
    }
    fprintf(stderr, "no scanner %d: is a \"Talvora\" video-input device attached?\n", device);
    return 2;
  }

  printf("place a finger on the scanner\n");
  int made = capture_template(image, first);
  if (made > 0) {
    if (!QFSaveFingerToFile(image, "finger.bmp"))
      fprintf(stderr, "cannot write finger.bmp\n");
    else
      printf("saved finger.bmp\n");
    printf("lift the finger and place it again\n");
    made = capture_template(image, second);
  }
  if (made > 0) {
    /* The first impression stands for the enrolled template and goes first, the new one second: the
     * order the thresholds were measured in (the score of the two may differ the other way round). */
    const int score = QFIdentify(first, second);
    const FPMatchProc fpMatch =
        (FPMatchProc)(void*)GetProcAddress(GetModuleHandleA("Quenfel.dll"), FPMatchSymbol);
    printf("score %d (FPMatch: %d), threshold %d: %s\n", score, fpMatch ? fpMatch(first, second) : -1,
           MATCH_THRESHOLD, score >= MATCH_THRESHOLD ? "match" : "no match");
    status = score >= MATCH_THRESHOLD ? 0 : 1;
  } else {
    status = made == 0 ? 1 : 2;
  }
  QFReleaseDev();
  return status;
}
