#pragma once

// The test seam of the modal dialog routines (ShowMsgForm, ShowErrorReport), one for each dialog
// class: while an answerer is set, the routine hands it the finished dialog instead of running the
// dialog modally, and returns what the answerer returns. An empty function restores the modal
// path.

#include <functional>
#include <utility>

template <class Dialog, class Result = int> class ModalAnswerer {
public:
    using Function = std::function<Result(Dialog &)>;

    // Returns the answerer set before.
    static Function set(Function answerer) { return std::exchange(slot(), std::move(answerer)); }

    // The answerer's answer, or the dialog's own modal result when none is set.
    static Result run(Dialog &dialog)
    {
        // A copy: the answerer may set another one while it runs.
        if (const Function answerer = slot())
            return answerer(dialog);
        return static_cast<Result>(dialog.exec());
    }

private:
    static Function &slot()
    {
        static Function answerer;
        return answerer;
    }
};
