/*
 * Opens and closes the editor three times on one instance, checking its size and its removal each
 * time.
 */
#include "LoadedPlugin.h"

TEST (HostEditor, OpensAtItsFixedSizeAndClosesCleanly)
{
    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);

    for (int opening = 0; opening < 3; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 450);
        EXPECT_FALSE (editor->isResizable());

        // Lets messages queued by opening run while the editor still exists.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }
}
