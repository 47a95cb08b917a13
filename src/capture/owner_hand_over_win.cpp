// The list of graphs waiting for their builders, and the builders' hand-over windows. The list has
// a guard of its own (an SRWLOCK held only to add or take entries), so that finishing a graph never
// needs the scanner lock. Any host thread; the hand-over window's procedure runs on its builder.
#include "capture/owner_hand_over.h"

namespace quenfel {
namespace {

constexpr wchar_t kHandOverClass[] = L"QuenfelGraphHandOver";
constexpr UINT kFinishGraphs = WM_APP + 0x51;  // posted by a close on another thread

SRWLOCK PendingGuard = SRWLOCK_INIT;
DetachedGraph* Pending = nullptr;  // under PendingGuard

bool HasEnded(HANDLE thread) { return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

void Finish(DetachedGraph* graph, bool builderEnded) {
  if (builderEnded) {
    if (graph->Window) graph->Window->Forget();  // gone with its thread
  } else if (graph->HandOverWindow != nullptr) {
    DestroyWindow(graph->HandOverWindow);
  }
  graph->ReleaseInterfaces();
  graph->Window.reset();
  if (graph->BuilderThread != nullptr) CloseHandle(graph->BuilderThread);
  delete graph;
}

LRESULT CALLBACK HandOverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kFinishGraphs) {
    FinishHandedOverGraphs();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&HandOverProcedure), &module);
  return module;
}

}  // namespace

void HandToBuilder(DetachedGraph* graph) {
  AcquireSRWLockExclusive(&PendingGuard);
  graph->Next = Pending;
  Pending = graph;
  ReleaseSRWLockExclusive(&PendingGuard);
  // A builder that has ended, or whose window is gone, is finished by the next open or close.
  if (graph->HandOverWindow != nullptr) PostMessageW(graph->HandOverWindow, kFinishGraphs, 0, 0);
}

void FinishHandedOverGraphs() {
  const DWORD self = GetCurrentThreadId();
  DetachedGraph* mine = nullptr;
  DetachedGraph* ended = nullptr;
  AcquireSRWLockExclusive(&PendingGuard);
  for (DetachedGraph** slot = &Pending; *slot != nullptr;) {
    DetachedGraph* graph = *slot;
    DetachedGraph** list = graph->Builder == self ? &mine : HasEnded(graph->BuilderThread) ? &ended : nullptr;
    if (list == nullptr) {
      slot = &graph->Next;
      continue;
    }
    *slot = graph->Next;
    graph->Next = *list;
    *list = graph;
  }
  ReleaseSRWLockExclusive(&PendingGuard);
  // Outside the guard: a window procedure that runs meanwhile may come back here for another graph.
  for (DetachedGraph* next; mine != nullptr; mine = next) {
    next = mine->Next;
    Finish(mine, false);
  }
  for (DetachedGraph* next; ended != nullptr; ended = next) {
    next = ended->Next;
    Finish(ended, true);
  }
}

HWND MakeHandOverWindow() {
  const HINSTANCE module = ThisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = HandOverProcedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kHandOverClass;
  // Registered once for the process: the module stays mapped from now on. A second registration
  // fails with ERROR_CLASS_ALREADY_EXISTS, which is fine.
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, kHandOverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
}

}  // namespace quenfel
