# Debian's JUCE 7.0.5 gives every X11 window a frame timer that runs at the
# display's refresh rate (100 Hz on servers that report none) for as long as
# the window exists, painting or not: two JUCE timer wakeups and a message a
# frame. An open plug-in window at rest then cost more than its own meters.
# The timer now sleeps once nothing is left to paint and the back buffer is
# freed; a repaint or an exposure wakes it, so frames come as before.
set(linux_peer native/juce_linux_Windowing.cpp)
quillora_read_juce(juce_gui_basics ${linux_peer} peer)

quillora_mend(peer ${linux_peer}
[=[
        void dispatchDeferredRepaints()
        {
            XWindowSystem::getInstance()->processPendingPaintsForWindow (peer.windowH);

            if (XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) > 0)
                return;

            if (! regionsNeedingRepaint.isEmpty())
                performAnyPendingRepaintsNow();
            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();
        }

        void repaint (Rectangle<int> area)
]=] [=[
        // Quillora: says whether frames are still needed: paints the server has
        // not taken, regions to paint, or a back buffer not yet freed.
        bool dispatchDeferredRepaints()
        {
            XWindowSystem::getInstance()->processPendingPaintsForWindow (peer.windowH);

            if (XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) > 0)
                return true;

            if (! regionsNeedingRepaint.isEmpty())
                performAnyPendingRepaintsNow();
            else if (Time::getApproximateMillisecondCounter() > lastTimeImageUsed + 3000)
                image = Image();

            return ! regionsNeedingRepaint.isEmpty() || image.isValid();
        }

        void repaint (Rectangle<int> area)
]=])

quillora_mend(peer ${linux_peer}
[=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=] [=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        // Quillora: a repaint or an exposure wakes the sleeping frame timer.
        if (! vBlankManager.isTimerRunning())
            vBlankManager.startTimerHz (vBlankFrequencyHz);
    }
]=])

quillora_mend(peer ${linux_peer}
[=[
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=] [=[
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        const auto framesNeeded = repainter != nullptr && repainter->dispatchDeferredRepaints();

        // Quillora: JUCE's VBlankAttachment is the only listener, and Quillora
        // uses none; one attached while the timer sleeps waits for a repaint.
        if (! framesNeeded && vBlankListeners.isEmpty())
            vBlankManager.stopTimer();
    }
]=])

# The running timer was restarted on every move: its interval (ms) was
# compared with a frequency (Hz).
quillora_mend(peer ${linux_peer}
[=[
            const auto frequencyToUse = newIntFrequencyHz != 0 ? newIntFrequencyHz : 100;

            if (vBlankManager.getTimerInterval() != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);
]=] [=[
            const auto frequencyToUse = newIntFrequencyHz != 0 ? newIntFrequencyHz : 100;

            // Quillora: a sleeping timer stays asleep until something is to be painted.
            if (vBlankManager.isTimerRunning() && vBlankFrequencyHz != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);

            vBlankFrequencyHz = frequencyToUse;
]=])

quillora_mend(peer ${linux_peer}
[=[
    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
]=] [=[
    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
    int vBlankFrequencyHz = 100;
]=])

quillora_write_mended(juce_gui_basics ${linux_peer} "${peer}" juce_gui_basics)
