/*
 * Runs one load, save, capture or acquire request of a TVexlaneIO component on its own
 * std::thread. Each Create... factory allocates a TVXIOThread, stores the bound method and its
 * arguments under a method-type tag, and passes it to Start. Start registers the thread with the
 * owner, keeping the owning pointer in fThreadObjects and a plain pointer in fAsyncThreads, then
 * launches Execute. Execute lets one request of that owner run at a time through fAsyncRunLock and
 * makes the stored call through RunCall. On exit it removes itself from fAsyncThreads, marks
 * itself finished and wakes waiters on fAsyncThreadsCV; fAsyncThreadsCS guards the list and these
 * flags.
 */
#include "io/iothread.h"

#include <algorithm>
#include <memory>

#include "io/vexlaneio.h"

TVXIOThread::~TVXIOThread() {
  // A std::thread destroyed while still joinable calls std::terminate, so the destructor waits for
  // the worker to return first.
  if (fThread.joinable()) fThread.join();
}

TVXIOThread* TVXIOThread::Start(TVXIOThread* Thread) {
  // owned frees the object if anything throws before it is moved into fThreadObjects.
  std::unique_ptr<TVXIOThread> owned(Thread);
  TVexlaneIO* owner = Thread->fOwner;
  owner->ReapThreads();
  {
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    // Every registration begins staging. Whichever thread empties fAsyncThreads ends it, and both
    // steps happen under fAsyncThreadsCS.
    owner->BeginStagingLocked();
    owner->fAsyncThreads.push_back(Thread);
    owner->fThreadObjects.push_back(std::move(owned));
  }
  try {
    // The lambda captures only the raw pointer. The object stays alive because fThreadObjects owns
    // it, not the std::thread.
    Thread->fThread = std::thread([Thread] { Thread->Execute(); });
  } catch (...) {
    // No thread could be made: the request did not run.
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    // This undoes the registration the same way Execute's exit does, so the staging count and the
    // waiters stay consistent. The object remains in fThreadObjects, and the exception reaches the
    // caller.
    auto& list = owner->fAsyncThreads;
    list.erase(std::remove(list.begin(), list.end(), Thread), list.end());
    if (list.empty()) owner->EndStagingLocked();
    Thread->fFinished = true;
    owner->fAsyncThreadsCV.notify_all();
    throw;
  }
  // The caller gets a pointer it does not own; the owner's fThreadObjects holds the object.
  return Thread;
}

void TVXIOThread::Execute() {
  {
    std::lock_guard<std::mutex> lock(fOwner->fAsyncThreadsCS);
    // The ID is written under fAsyncThreadsCS, so code reading it under that mutex sees a complete
    // value.
    fThreadID = std::this_thread::get_id();
  }
  try {
    // One request of a component at a time: they share its target and
    // parameters.
    std::lock_guard<std::mutex> run(fOwner->fAsyncRunLock);
    {
      std::lock_guard<std::mutex> lock(fOwner->fAsyncThreadsCS);
      fRunning = true;
    }
    // fRunning is already true here, so a suspended request counts as running while it waits.
    fOwner->PauseIfSuspended();
    RunCall();
  } catch (...) {
    // An exception must not leave a std::thread function, because that calls std::terminate. A
    // failed request therefore only sets the owner's aborting flag.
    fOwner->SetAborting(true);
  }
  // This lock is held until the function returns, so the abort check, the list update, fFinished
  // and the notify all happen together.
  std::lock_guard<std::mutex> lock(fOwner->fAsyncThreadsCS);
  // An abort posted too late for the request's progress steps still shows.
  fOwner->TakePostedAbort();
  auto& list = fOwner->fAsyncThreads;
  // The erase-remove idiom deletes every entry equal to this. When the list becomes empty, for
  // example when the only running request finishes, staging ends.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) fOwner->EndStagingLocked();
  // fFinished is set after the list update and under the same lock. A waiter that sees it set
  // therefore also sees the list without this thread.
  fFinished = true;
  fOwner->fAsyncThreadsCV.notify_all();
}

void TVXIOThread::RunCall() {
  // Only the method and argument fields that belong to the factory's tag were filled. A tag with
  // no case here returns without calling anything.
  switch (fMethodType) {
    case vxLoadSaveFile: fMethod_LoadSaveFile(p_nf); break;
    case vxLoadSaveFileIF: fMethod_LoadSaveFileIF(p_nf, p_ImageFormat); break;
    case vxLoadSaveStream: fMethod_LoadSaveStream(p_stream); break;
    case vxLoadSaveFileRetInt: fMethod_LoadSaveFileRetInt(p_nf); break;
    case vxLoadSaveFileRetBool: fMethod_LoadSaveFileRetBool(p_nf); break;
    case vxLoadSaveFileIFRetBool: fMethod_LoadSaveFileIFRetBool(p_nf, p_ImageFormat); break;
    case vxLoadSaveStreamRetInt: fMethod_LoadSaveStreamRetInt(p_stream); break;
    case vxLoadSaveStreamRetBool: fMethod_LoadSaveStreamRetBool(p_stream); break;
    case vxLoadSaveFileFFRetBool: fMethod_LoadSaveFileFFRetBool(p_nf, p_fileformat); break;
    case vxLoadSaveStreamFF: fMethod_LoadSaveStreamFF(p_stream, p_fileformat); break;
    case vxLoadSaveStreamFTRetBool: fMethod_LoadSaveStreamFTRetBool(p_stream, p_fileformat); break;
    case vxCaptureFromScreen: fMethod_CaptureFromScreen(p_source, p_mouseCursor); break;
    case vxLoadSaveIndexRetBool: fMethod_LoadSaveIndexRetBool(p_index); break;
    case vxImportMetaFileRetBool: fMethod_ImportMetaFileRetBool(p_nf, p_width, p_height, p_withalpha); break;
    case vxLoadFromURLRetBool: fMethod_LoadFromURLRetBool(p_URL); break;
    case vxAcquire: fMethod_Acquire(p_ResetParams); break;
  }
}

TVXIOThread* TVXIOThread::CreateLoadSaveFile(TVexlaneIO* Owner, TMethod_LoadSaveFile InMethod,
                                             const std::string& in_nf) {
  // Each factory follows this pattern: build with the tag, move the method in, copy the arguments,
  // then Start. If Start throws, the exception propagates to the factory's caller.
  auto* t = new TVXIOThread(Owner, vxLoadSaveFile);
  t->fMethod_LoadSaveFile = std::move(InMethod);
  t->p_nf = in_nf;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveFileIF(TVexlaneIO* Owner, TMethod_LoadSaveFileIF InMethod,
                                               const std::string& in_nf, int32_t ImageFormat) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveFileIF);
  t->fMethod_LoadSaveFileIF = std::move(InMethod);
  t->p_nf = in_nf;
  t->p_ImageFormat = ImageFormat;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveStream(TVexlaneIO* Owner, TMethod_LoadSaveStream InMethod,
                                               TStream* in_Stream) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveStream);
  t->fMethod_LoadSaveStream = std::move(InMethod);
  // Only the pointer is stored. The stream is used later on the worker thread, so the caller must
  // keep it alive until the request finishes.
  t->p_stream = in_Stream;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveFileRetInt(TVexlaneIO* Owner, TMethod_LoadSaveFileRetInt InMethod,
                                                   const std::string& in_nf) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveFileRetInt);
  t->fMethod_LoadSaveFileRetInt = std::move(InMethod);
  t->p_nf = in_nf;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveFileRetBool(TVexlaneIO* Owner, TMethod_LoadSaveFileRetBool InMethod,
                                                    const std::string& in_nf) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveFileRetBool);
  t->fMethod_LoadSaveFileRetBool = std::move(InMethod);
  t->p_nf = in_nf;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveFileIFRetBool(TVexlaneIO* Owner, TMethod_LoadSaveFileIFRetBool InMethod,
                                                      const std::string& in_nf, int32_t ImageFormat) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveFileIFRetBool);
  t->fMethod_LoadSaveFileIFRetBool = std::move(InMethod);
  t->p_nf = in_nf;
  t->p_ImageFormat = ImageFormat;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveStreamRetInt(TVexlaneIO* Owner, TMethod_LoadSaveStreamRetInt InMethod,
                                                     TStream* in_Stream) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveStreamRetInt);
  t->fMethod_LoadSaveStreamRetInt = std::move(InMethod);
  t->p_stream = in_Stream;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveStreamRetBool(TVexlaneIO* Owner, TMethod_LoadSaveStreamRetBool InMethod,
                                                      TStream* in_Stream) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveStreamRetBool);
  t->fMethod_LoadSaveStreamRetBool = std::move(InMethod);
  t->p_stream = in_Stream;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveFileFFRetBool(TVexlaneIO* Owner, TMethod_LoadSaveFileFFRetBool InMethod,
                                                      const std::string& in_nf, int32_t in_fileformat) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveFileFFRetBool);
  t->fMethod_LoadSaveFileFFRetBool = std::move(InMethod);
  t->p_nf = in_nf;
  t->p_fileformat = in_fileformat;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveStreamFF(TVexlaneIO* Owner, TMethod_LoadSaveStreamFF InMethod,
                                                 TStream* in_Stream, int32_t in_fileformat) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveStreamFF);
  t->fMethod_LoadSaveStreamFF = std::move(InMethod);
  t->p_stream = in_Stream;
  t->p_fileformat = in_fileformat;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveStreamFTRetBool(TVexlaneIO* Owner, TMethod_LoadSaveStreamFTRetBool InMethod,
                                                        TStream* in_Stream, int32_t in_fileformat) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveStreamFTRetBool);
  t->fMethod_LoadSaveStreamFTRetBool = std::move(InMethod);
  t->p_stream = in_Stream;
  t->p_fileformat = in_fileformat;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateCaptureFromScreen(TVexlaneIO* Owner, TMethod_CaptureFromScreen InMethod,
                                                  TVXCSSource in_source, TCursor in_mouseCursor) {
  auto* t = new TVXIOThread(Owner, vxCaptureFromScreen);
  t->fMethod_CaptureFromScreen = std::move(InMethod);
  t->p_source = in_source;
  t->p_mouseCursor = in_mouseCursor;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadSaveIndexRetBool(TVexlaneIO* Owner, TMethod_LoadSaveIndexRetBool InMethod,
                                                     int32_t in_index) {
  auto* t = new TVXIOThread(Owner, vxLoadSaveIndexRetBool);
  t->fMethod_LoadSaveIndexRetBool = std::move(InMethod);
  t->p_index = in_index;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateImportMetaFileRetBool(TVexlaneIO* Owner, TMethod_ImportMetaFileRetBool InMethod,
                                                      const std::string& in_nf, int32_t in_width, int32_t in_height,
                                                      bool in_withalpha) {
  auto* t = new TVXIOThread(Owner, vxImportMetaFileRetBool);
  t->fMethod_ImportMetaFileRetBool = std::move(InMethod);
  // The file name is copied, so the caller's string may change or go away once this factory
  // returns.
  t->p_nf = in_nf;
  t->p_width = in_width;
  t->p_height = in_height;
  t->p_withalpha = in_withalpha;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateLoadFromURLRetBool(TVexlaneIO* Owner, TMethod_LoadFromURLRetBool InMethod,
                                                   const std::string& in_URL, double /*dummy*/) {
  auto* t = new TVXIOThread(Owner, vxLoadFromURLRetBool);
  t->fMethod_LoadFromURLRetBool = std::move(InMethod);
  t->p_URL = in_URL;
  return Start(t);
}

TVXIOThread* TVXIOThread::CreateAcquire(TVexlaneIO* Owner, TMethod_Acquire InMethod, bool bResetParams) {
  auto* t = new TVXIOThread(Owner, vxAcquire);
  t->fMethod_Acquire = std::move(InMethod);
  // The request receives bResetParams as its only argument when it runs.
  t->p_ResetParams = bResetParams;
  return Start(t);
}
