// The diagnostic texts of device selection and graph assembly. Each names one failure point; they go
// to ReportCaptureError, which shows them to a debugger (and writes them to the diagnostics log when
// quenfel.ini names one) with the failing status. Host thread.
#pragma once

namespace quenfel::capture_messages {

// Device selection.
inline constexpr char kEmptyVideoCategory[] = "The VideoInputDeviceCategory does not exist or is empty!";

// Graph assembly: failures that end the build.
inline constexpr char kNoFilterGraph[] = "Could not create filter graph";
inline constexpr char kNoCaptureDevice[] =
    "No video capture device was detected on your system.\r\n\r\n"
    "This sample requires a functional video capture device, such\r\n"
    "as a USB web camera.  Video capture will be disabled.";
// The reason behind kNoCaptureDevice when the devices could not even be listed (the other reasons
// name the device and are made by ReportDeviceSearch).
inline constexpr char kNoDeviceEnumerator[] = "The system device enumerator could not be created";
inline constexpr char kNoDeviceList[] = "The video-input devices could not be listed";
inline constexpr char kAddCaptureFilter[] = "Could not put capture device in graph";
inline constexpr char kNoSampleGrabber[] = "Could not create SampleGrabber (is qedit.dll registered?)";
inline constexpr char kSetGrabberMediaType[] = "Could not set media type";
inline constexpr char kAddSampleGrabber[] = "Could not put sample grabber in graph";
inline constexpr char kNoGraphBuilder[] = "Can't get a ICaptureGraphBuilder2 reference";
inline constexpr char kSetFilterGraph[] = "SetGraph failed";
inline constexpr char kNoNullRenderer[] = "Unable to make a NULL renderer";
inline constexpr char kAddNullRenderer[] = "Can't add the filter to graph";
inline constexpr char kRenderStream[] = "Can't build the graph";
inline constexpr char kConnectedMediaType[] = "Could not read the connected media type";
inline constexpr char kNoVideoWindow[] = "Could not get video window interface";
inline constexpr char kRunGraph[] = "Could not run graph";
// No memory for the object that owns the hidden preview window: the window is destroyed again.
inline constexpr char kKeepHiddenWindow[] = "Could not keep the hidden preview window";
// No memory to hand a graph closed on another thread to the thread that built it: the stopped
// graph and its windows are left as they are.
inline constexpr char kKeepDetachedGraph[] = "Could not hand the closed graph to the thread that opened it";

// The scanner lock: a call made while its thread answered a message another thread sent during an
// open or a close; it answered at once instead of waiting for a thread that may be waiting for it.
inline constexpr char kRefusedInSentMessage[] =
    "A scanner function called while answering a message sent during an open or close returned at once";

// Graph assembly: reported, and the build goes on.
inline constexpr char kNoProcAmp[] = "Query Interface IAMVideoProcAmp failed!";
inline constexpr char kNoCameraControl[] = "Query Interface IAMCameraControl failed!";
inline constexpr char kNoStreamConfig[] = "Query Interface IAMStreamConfig failed!";
inline constexpr char kGetStreamCaps[] = "Could not get media type";
inline constexpr char kSetStreamFormat[] = "Could not Set media type";

}  // namespace quenfel::capture_messages
