// The GPU renderer: Vulkan with its own swapchain, drawn by ImGui's Vulkan
// backend. Two frames in flight, each with its own command buffer, fence and
// acquire semaphore; the render-done semaphores belong to the swapchain
// images, because presentation holds on to them until the image comes back.

#define GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/renderer_backend.h"

namespace qv::window_detail {
namespace {

// Up to two frames can be queued on the GPU at once. render() walks slots_ round robin by this
// count, so raising it lengthens the array, the backend's buffer ring below and the possible delay
// from input to screen.
constexpr uint32_t kFramesInFlight = 2;
// ImGui's Vulkan backend asserts that it is given at least two, and build_swapchain() uses the
// same number as the floor for the swapchain it asks for.
constexpr uint32_t kMinImageCount = 2;
// ImGui's backend cycles its vertex buffers on every draw call; one more than
// the frames in flight means it never touches a buffer the GPU still reads.
constexpr uint32_t kImGuiBufferCount = kFramesInFlight + 1;

// Names the result codes this renderer is likely to meet. A code outside the list still gives a
// usable message through its number, so VkResult -13 would read "VkResult -13".
std::string vk_result_text(VkResult r) {
    switch (r) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER (no Vulkan driver)";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
        default: return "VkResult " + std::to_string(static_cast<int>(r));
    }
}

// The result code becomes the root error and `what` the context around it, so a message carries
// both the step that failed and the driver's reason.
std::unexpected<Error> vk_fail(const std::string& what, VkResult r) {
    return fail(Error(vk_result_text(r)).context(what));
}

// ImGui's backend reports through a plain function pointer; the first failure
// is kept here and turned into an error after the call that caused it.
std::atomic<int> g_backend_result{VK_SUCCESS};

// Only negative codes are errors in Vulkan; positive ones such as VK_SUBOPTIMAL_KHR are statuses
// and pass by. The exchange succeeds only while the slot still holds VK_SUCCESS, so if -2 arrives
// and then -4, -2 stays, being nearer the cause.
void check_backend_result(VkResult r) {
    if (r < 0) {
        int expected = VK_SUCCESS;
        g_backend_result.compare_exchange_strong(expected, r);
    }
}

// Reads and clears the stored failure in one step, so an error is reported once and not blamed on
// a later call as well. Call it straight after the backend work that `what` describes.
Result<void> take_backend_result(const std::string& what) {
    auto r = static_cast<VkResult>(g_backend_result.exchange(VK_SUCCESS));
    if (r != VK_SUCCESS) return vk_fail(what, r);
    return {};
}

// What one frame in flight owns. `done` is signalled when the GPU has finished `commands`, and
// until then neither the command buffer nor `image_ready` may be used again. Null handles mark
// parts not yet created, which destroy() skips.
struct FrameSlot {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
    VkSemaphore image_ready = VK_NULL_HANDLE;
};

// The calls build on each other: window_hints() before the window exists, create() for the device
// and swapchain, init_imgui() for the backends, then new_frame() and render() for each frame.
// shutdown_imgui() must come before the destructor, since the ImGui backend holds objects of the
// device that destroy() closes.
class VulkanRenderer final : public RendererBackend {
public:
    ~VulkanRenderer() override { destroy(); }

    // GLFW otherwise makes an OpenGL context with the window, and a window that has one cannot
    // take a Vulkan surface. The hint counts only for windows created after it.
    void window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    // Each step needs the handles of the ones before: the surface comes before the device choice
    // because a device is picked by whether it can present to it, and the render pass needs the
    // format chosen there. On failure the steps already done stay in the members, and the
    // destructor frees them.
    Result<void> create(GLFWwindow* window) override {
        window_ = window;
        if (auto r = create_instance(); !r) return r;
        if (VkResult r = glfwCreateWindowSurface(instance_, window_, nullptr, &surface_); r != VK_SUCCESS) {
            std::string cause = take_glfw_error();
            return fail(Error(cause.empty() ? vk_result_text(r) : cause)
                            .context("could not create a Vulkan surface for the window"));
        }
        // Also settles format_, which the render pass, the swapchain and the image views must all
        // share.
        if (auto r = pick_device(); !r) return r;
        if (auto r = create_device(); !r) return r;
        if (auto r = create_render_pass(); !r) return r;
        if (auto r = create_frame_slots(); !r) return r;
        return build_swapchain();
    }

    // Needs the device, descriptor pool, command pool and render pass that create() made. The GLFW
    // flag is set before the Vulkan half starts, so shutdown_imgui() cleans up the first half if
    // the second fails.
    Result<void> init_imgui() override {
        // No callbacks: the window shell hands the backend its input a frame at a time.
        if (!ImGui_ImplGlfw_InitForVulkan(window_, false)) return fail("the ImGui GLFW backend did not start");
        glfw_backend_ = true;

        return start_vulkan_backend();
    }

    // ImGui 1.86's Vulkan backend makes its font image once per start and
    // draws no other texture: a rebuilt atlas goes up through a restart.
    Result<void> upload_fonts() override {
        // Frames in flight may still read the backend's font image, pipeline and vertex buffers,
        // so the GPU has to be idle before the backend frees them.
        if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
        if (vulkan_backend_) ImGui_ImplVulkan_Shutdown();
        vulkan_backend_ = false;
        // Only the backend takes sets from this pool.
        if (descriptor_pool_ != VK_NULL_HANDLE) vkResetDescriptorPool(device_, descriptor_pool_, 0);
        return start_vulkan_backend();
    }

    void new_frame() override { ImGui_ImplVulkan_NewFrame(); }

    // Returns true when the frame did not reach the screen and must be drawn again, false when it
    // was shown or there was nothing to show. The order is wait, acquire, record, submit, present;
    // the fence ties the CPU to the GPU, and the two semaphores order the GPU's work against the
    // presentation engine.
    Result<bool> render(ImDrawData* draw_data, bool /*whole: every frame is whole here*/, const DrawDigest&) override {
        // DisplaySize is in window units and the swapchain in pixels: 800 by 600 at a scale of 1.5
        // gives 1200 by 900.
        const int w = static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x);
        const int h = static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
        if (w <= 0 || h <= 0 || draw_data->DisplaySize.x <= 0 || draw_data->DisplaySize.y <= 0) {
            return false;  // minimised: nothing to present
        }
        // A changed size is caught here without waiting for the driver to report it, since some
        // platforms keep accepting a swapchain of the old size.
        if (rebuild_ || w != built_width_ || h != built_height_) {
            if (auto r = build_swapchain(w, h); !r) return fail(r.error());
            if (swapchain_ == VK_NULL_HANDLE) return false;
        }

        // The slot is not tied to the image: images may come back in any order, while slots take
        // strict turns.
        FrameSlot& slot = slots_[slot_index_];
        // With two slots this waits for the frame before last, so the CPU can prepare one frame
        // while the GPU draws another. After it the slot's command buffer and acquire semaphore
        // are free for reuse.
        if (VkResult r = vkWaitForFences(device_, 1, &slot.done, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
            return vk_fail("waiting for an earlier frame failed", r);
        }
        // The index says which framebuffer to draw into and which render-done semaphore to signal.
        // The call may return before the image is really free; image_ready is signalled when it
        // is.
        uint32_t image = 0;
        VkResult acquired =
            vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, slot.image_ready, VK_NULL_HANDLE, &image);
        // Nothing has been submitted and the fence is still signalled, so with slot_index_
        // unchanged the repeated frame takes the same slot and passes its wait at once.
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
            rebuild_ = true;
            return true;  // nothing was signalled; draw again on a new swapchain
        }
        if (acquired == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;  // the semaphore is signalled: finish this frame first
        } else if (acquired != VK_SUCCESS) {
            return vk_fail("could not get a swapchain image", acquired);
        }

        // Reset only now: a fence left unsignalled by a skipped frame would block forever.
        vkResetFences(device_, 1, &slot.done);
        // Allowed only because the command pool was created with the reset flag and the fence wait
        // showed that the GPU is done with this buffer.
        vkResetCommandBuffer(slot.commands, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(slot.commands, &begin);

        // The clear colour is the style's window background, read anew each frame so that a theme
        // change shows at once. Alpha is forced to 1, so a translucent style colour does not leave
        // the image translucent where a compositor honours alpha.
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        VkClearValue clear{};
        clear.color = {{bg.x, bg.y, bg.z, 1.0f}};
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = render_pass_;
        // framebuffers_ is filled in the order of the swapchain's images, so the acquired index
        // fits it directly.
        pass.framebuffer = framebuffers_[image];
        pass.renderArea.extent = extent_;
        pass.clearValueCount = 1;
        pass.pClearValues = &clear;
        vkCmdBeginRenderPass(slot.commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(draw_data, slot.commands);
        vkCmdEndRenderPass(slot.commands);
        if (VkResult r = vkEndCommandBuffer(slot.commands); r != VK_SUCCESS) {
            return vk_fail("could not record the frame", r);
        }
        // The draw call above returns nothing; a failure to grow or map its vertex buffers shows
        // up only through the callback. Checking here keeps a frame with missing data from being
        // submitted.
        if (auto r = take_backend_result("ImGui could not draw the frame"); !r) return fail(r.error());

        // Only colour output has to wait for the image. Vertex work may start earlier, and the
        // render pass's external dependency names the same stage, so the layout change waits as
        // well.
        VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &slot.image_ready;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &slot.commands;
        submit.signalSemaphoreCount = 1;
        // Chosen by image and not by slot: presentation may still be waiting on a semaphore after
        // the slot's fence has signalled, but getting the same image back means its earlier
        // present has let go.
        submit.pSignalSemaphores = &render_done_[image];
        // The fence goes with the submission and signals once this command buffer has finished,
        // which is what the next use of this slot waits for.
        if (VkResult r = vkQueueSubmit(queue_, 1, &submit, slot.done); r != VK_SUCCESS) {
            return vk_fail("could not submit the frame", r);
        }
        // Moves on only once the slot is in use by the GPU: 0, 1, 0, 1 and so on.
        slot_index_ = (slot_index_ + 1) % kFramesInFlight;

        // Presentation waits on the GPU for the drawing to finish, so the CPU need not block here.
        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &render_done_[image];
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain_;
        present.pImageIndices = &image;
        VkResult presented = vkQueuePresentKHR(queue_, &present);
        // Both results ask for a new swapchain, but only an out-of-date one means the image was
        // not shown. A suboptimal frame is on the screen, so it counts as presented and the
        // rebuild waits for the next render().
        if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            if (presented == VK_ERROR_OUT_OF_DATE_KHR) return true;
            pixels_presented_ += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
            return false;
        }
        if (presented != VK_SUCCESS) return vk_fail("could not present the frame", presented);
        pixels_presented_ += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
        return false;
    }

    // The Vulkan backend frees buffers and pipelines that recent frames may still use, hence the
    // wait. The two flags make this work after a half-finished init_imgui() and make a second call
    // do nothing more than wait.
    void shutdown_imgui() override {
        if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
        if (vulkan_backend_) ImGui_ImplVulkan_Shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        vulkan_backend_ = glfw_backend_ = false;
    }

private:
    // Creates the instance with the surface extensions GLFW names for this platform; without them
    // no window surface could be made. On failure instance_ is put back to null, so destroy() does
    // not touch it.
    Result<void> create_instance() {
        if (glfwVulkanSupported() != GLFW_TRUE) {
            std::string cause = take_glfw_error();
            return fail(Error(cause.empty() ? "no Vulkan loader" : cause).context("Vulkan is not available"));
        }
        uint32_t count = 0;
        const char** extensions = glfwGetRequiredInstanceExtensions(&count);
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        if (extensions == nullptr) {
            // No driver offers window surfaces. Most often there is no driver
            // at all, which a bare instance shows.
            std::string cause = take_glfw_error();
            // This instance serves only to tell two failures apart. If it cannot be made, the
            // driver's own code is the better message; if it can, the drivers work but none draws
            // to windows. It is kept in instance_, so destroy() releases it.
            VkResult r = vkCreateInstance(&info, nullptr, &instance_);
            if (r != VK_SUCCESS) {
                instance_ = VK_NULL_HANDLE;
                return vk_fail("could not create the Vulkan instance", r);
            }
            return fail(Error(cause.empty() ? "no Vulkan driver offers window surfaces" : cause)
                            .context("Vulkan cannot draw to windows on this system"));
        }
        info.enabledExtensionCount = count;
        info.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
            instance_ = VK_NULL_HANDLE;
            return vk_fail("could not create the Vulkan instance", r);
        }
        return {};
    }

    // Vulkan lists are read in two calls, first for the count and then for the contents.
    // extensionName is a char array, so the string_view is what makes this compare text and not
    // addresses.
    static bool has_swapchain_extension(VkPhysicalDevice gpu) {
        uint32_t count = 0;
        vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> props(count);
        vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, props.data());
        return std::any_of(props.begin(), props.end(), [](const VkExtensionProperties& p) {
            return std::string_view(p.extensionName) == VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        });
    }

    // A device that draws and presents from one queue family; real GPUs before
    // software ones.
    Result<void> pick_device() {
        uint32_t count = 0;
        if (VkResult r = vkEnumeratePhysicalDevices(instance_, &count, nullptr); r != VK_SUCCESS) {
            return vk_fail("could not list the Vulkan devices", r);
        }
        std::vector<VkPhysicalDevice> gpus(count);
        vkEnumeratePhysicalDevices(instance_, &count, gpus.data());
        // Lower is better. Unknown kinds rank behind even a software device, so they are taken
        // only when nothing else fits.
        auto rank = [](VkPhysicalDeviceType t) {
            switch (t) {
                case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
                case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
                case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
                case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
                default: return 4;
            }
        };
        int best_rank = std::numeric_limits<int>::max();
        for (VkPhysicalDevice gpu : gpus) {
            if (!has_swapchain_extension(gpu)) continue;
            uint32_t family_count = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(gpu, &family_count, nullptr);
            std::vector<VkQueueFamilyProperties> families(family_count);
            vkGetPhysicalDeviceQueueFamilyProperties(gpu, &family_count, families.data());
            // Takes the first queue family that can both draw and present, then leaves this
            // device. A device with the two abilities only in separate families is passed over,
            // because the rest of the class works with a single queue.
            for (uint32_t i = 0; i < family_count; ++i) {
                VkBool32 present = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, surface_, &present);
                if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0 || present != VK_TRUE) continue;
                VkPhysicalDeviceProperties props;
                vkGetPhysicalDeviceProperties(gpu, &props);
                // Strictly less, so the first of equals wins. With a CPU device (3), an integrated
                // GPU (1) and a second integrated GPU (1) in that order, the second device is
                // chosen and the third does not replace it.
                if (rank(props.deviceType) < best_rank) {
                    best_rank = rank(props.deviceType);
                    gpu_ = gpu;
                    queue_family_ = i;
                }
                break;
            }
        }
        // The two messages separate a system that lists no device from one whose devices all lack
        // the swapchain extension or a suitable queue family.
        if (gpu_ == VK_NULL_HANDLE) {
            return fail(count == 0 ? "no Vulkan device found"
                                   : "no Vulkan device can draw to this window");
        }

        uint32_t format_count = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_, surface_, &format_count, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(format_count);
        vkGetPhysicalDeviceSurfaceFormatsKHR(gpu_, surface_, &format_count, formats.data());
        if (formats.empty()) return fail("the Vulkan surface offers no pixel format");
        // ImGui's colours are meant for a plain (UNORM) target, as in OpenGL.
        format_ = formats[0];
        // A single UNDEFINED entry is how a surface says it has no preference, and UNDEFINED
        // itself cannot be used to create images, so a concrete format is put in its place.
        if (format_count == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
            format_ = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        } else {
            // The order of this list decides, not the order of the surface's. If it offers
            // B8G8R8A8_SRGB, R8G8B8A8_UNORM and B8G8R8A8_UNORM, the last is taken. With neither
            // UNORM format on offer, the surface's first entry stands.
            for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
                auto it = std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
                    return f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
                });
                if (it != formats.end()) {
                    format_ = *it;
                    break;
                }
            }
        }
        return {};
    }

    // Opens the device with one queue from the chosen family and the swapchain extension, which
    // pick_device() has checked for, then makes the pool for ImGui's descriptor sets.
    Result<void> create_device() {
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = queue_family_;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateDevice(gpu_, &info, nullptr, &device_); r != VK_SUCCESS) {
            device_ = VK_NULL_HANDLE;
            return vk_fail("could not open the Vulkan device", r);
        }
        vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

        // ImGui needs one set for the font; a few more for textures later.
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64};
        VkDescriptorPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // Allows sets to be freed one at a time, besides the reset of the whole pool in
        // upload_fonts().
        pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool.maxSets = 64;
        pool.poolSizeCount = 1;
        pool.pPoolSizes = &size;
        if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &descriptor_pool_); r != VK_SUCCESS) {
            descriptor_pool_ = VK_NULL_HANDLE;
            return vk_fail("could not create the Vulkan descriptor pool", r);
        }
        return {};
    }

    // Depends on the format but not on the size, so it is made once and outlives every swapchain
    // rebuild. ImGui's pipeline is built against it, so the backend needs no restart after a
    // resize.
    Result<void> create_render_pass() {
        VkAttachmentDescription color{};
        color.format = format_.format;
        color.samples = VK_SAMPLE_COUNT_1_BIT;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // UNDEFINED lets the driver drop the image's old contents, which is fine because the pass
        // clears all of it. The final layout is the one presentation requires, so no separate
        // barrier follows the pass.
        color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &ref;
        // The image arrives through the acquire semaphore, waited for at colour output.
        VkSubpassDependency dep{};
        // Without this dependency the implicit one would let the layout change at the start of the
        // pass run before the acquire semaphore is waited for, while the image may still be on its
        // way from the presentation engine.
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.dstSubpass = 0;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.srcAccessMask = 0;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 1;
        info.pAttachments = &color;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = 1;
        info.pDependencies = &dep;
        if (VkResult r = vkCreateRenderPass(device_, &info, nullptr, &render_pass_); r != VK_SUCCESS) {
            render_pass_ = VK_NULL_HANDLE;
            return vk_fail("could not create the Vulkan render pass", r);
        }
        return {};
    }

    // Makes the command pool and fills both slots. The pool also serves the one-time buffer in
    // upload_atlas(), so this has to run before init_imgui().
    Result<void> create_frame_slots() {
        VkCommandPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Needed for render() to reset one slot's buffer while the other slot's buffer, from the
        // same pool, is still running.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = queue_family_;
        if (VkResult r = vkCreateCommandPool(device_, &pool, nullptr, &command_pool_); r != VK_SUCCESS) {
            command_pool_ = VK_NULL_HANDLE;
            return vk_fail("could not create the Vulkan command pool", r);
        }
        for (FrameSlot& slot : slots_) {
            VkCommandBufferAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            alloc.commandPool = command_pool_;
            alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            alloc.commandBufferCount = 1;
            if (VkResult r = vkAllocateCommandBuffers(device_, &alloc, &slot.commands); r != VK_SUCCESS) {
                slot.commands = VK_NULL_HANDLE;
                return vk_fail("could not allocate a Vulkan command buffer", r);
            }
            VkFenceCreateInfo fence{};
            fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;  // the first wait must not block
            if (VkResult r = vkCreateFence(device_, &fence, nullptr, &slot.done); r != VK_SUCCESS) {
                // A handle is not to be relied on after a failed call, so it is set back to null,
                // the value destroy() tests for. The other creation steps do the same.
                slot.done = VK_NULL_HANDLE;
                return vk_fail("could not create a Vulkan fence", r);
            }
            if (auto r = make_semaphore(slot.image_ready); !r) return r;
        }
        return {};
    }

    Result<void> make_semaphore(VkSemaphore& out) {
        VkSemaphoreCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        if (VkResult r = vkCreateSemaphore(device_, &info, nullptr, &out); r != VK_SUCCESS) {
            out = VK_NULL_HANDLE;
            return vk_fail("could not create a Vulkan semaphore", r);
        }
        return {};
    }

    // The GPU must be idle when this runs. Framebuffers go before the views they refer to, and the
    // vectors are emptied so that a later call finds nothing to destroy twice. The images
    // themselves belong to the swapchain and are not destroyed here.
    void destroy_swapchain_images() {
        for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(device_, fb, nullptr);
        for (VkImageView view : views_) vkDestroyImageView(device_, view, nullptr);
        for (VkSemaphore s : render_done_) vkDestroySemaphore(device_, s, nullptr);
        framebuffers_.clear();
        views_.clear();
        render_done_.clear();
    }

    // (Re)creates the swapchain at the framebuffer size given (by default the
    // window's current one). Leaves no swapchain when the window has no area
    // (minimised); render() skips then.
    Result<void> build_swapchain(int width = -1, int height = -1) {
        // Earlier frames may still use the framebuffers, views and semaphores about to be
        // destroyed.
        vkDeviceWaitIdle(device_);
        rebuild_ = false;
        if (width < 0 || height < 0) {
            glfwGetFramebufferSize(window_, &built_width_, &built_height_);
        } else {
            // Keeps the size asked for, not the one the surface settles on. render() compares
            // against the request, so a surface that insists on a slightly different extent does
            // not cause a rebuild on every frame.
            built_width_ = width;
            built_height_ = height;
        }
        VkSurfaceCapabilitiesKHR caps;
        if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_, surface_, &caps); r != VK_SUCCESS) {
            return vk_fail("could not read the Vulkan surface", r);
        }
        VkExtent2D extent = caps.currentExtent;
        // The largest uint32_t is the surface's way of saying that the swapchain decides the size,
        // as on Wayland. Then the framebuffer size is used, clamped to the allowed range;
        // otherwise the surface's own extent must be taken as it is. Negative sizes are raised to
        // 0 before the cast, which would turn them into huge numbers.
        if (extent.width == std::numeric_limits<uint32_t>::max()) {
            extent.width = std::clamp(static_cast<uint32_t>(std::max(built_width_, 0)), caps.minImageExtent.width,
                                      caps.maxImageExtent.width);
            extent.height = std::clamp(static_cast<uint32_t>(std::max(built_height_, 0)),
                                       caps.minImageExtent.height, caps.maxImageExtent.height);
        }
        VkSwapchainKHR old = swapchain_;
        destroy_swapchain_images();
        // Vulkan does not allow a swapchain with no area. No new one will take over from the old
        // one here, so it is destroyed on the spot.
        if (extent.width == 0 || extent.height == 0) {
            if (old != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, old, nullptr);
            swapchain_ = VK_NULL_HANDLE;
            extent_ = extent;
            return {};
        }

        // One more than the minimum, so that acquiring seldom has to wait for the driver. A
        // minimum of 2 asks for 3; with a maximum of 2 that drops back to 2. A maximum of 0 means
        // no limit, which is why it must not reach std::min.
        uint32_t images = std::max(caps.minImageCount + 1, kMinImageCount);
        if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);
        // Opaque is preferred, so the desktop does not show through. Where the surface lacks it,
        // the first supported mode of the list below is used, since creation with an unsupported
        // one is invalid.
        VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        // The bits are an enum; the mask is their unsigned flags type.
        auto supported = [&](VkCompositeAlphaFlagBitsKHR bit) {
            return (caps.supportedCompositeAlpha & static_cast<VkCompositeAlphaFlagsKHR>(bit)) != 0;
        };
        if (!supported(alpha)) {
            for (auto bit : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                             VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
                if (supported(bit)) {
                    alpha = bit;
                    break;
                }
            }
        }

        VkSwapchainCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        info.surface = surface_;
        info.minImageCount = images;
        info.imageFormat = format_.format;
        info.imageColorSpace = format_.colorSpace;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        // One queue family both draws and presents, so the images never need to be shared or
        // handed over between families.
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = caps.currentTransform;
        info.compositeAlpha = alpha;
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there, and it is vsync
        info.clipped = VK_TRUE;
        // Naming the old swapchain lets the driver reuse its resources and hand the window over.
        // It is retired by this call even when creation fails, so it is destroyed below in either
        // case.
        info.oldSwapchain = old;
        VkSwapchainKHR created = VK_NULL_HANDLE;
        VkResult r = vkCreateSwapchainKHR(device_, &info, nullptr, &created);
        if (old != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, old, nullptr);
        swapchain_ = created;
        if (r != VK_SUCCESS) {
            swapchain_ = VK_NULL_HANDLE;
            return vk_fail("could not create the Vulkan swapchain", r);
        }
        extent_ = extent;

        // The driver may make more images than were asked for, say 4 for a request of 3, so the
        // count is read back and everything kept for each image follows it.
        uint32_t count = 0;
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
        std::vector<VkImage> swap_images(count);
        vkGetSwapchainImagesKHR(device_, swapchain_, &count, swap_images.data());
        for (VkImage image : swap_images) {
            VkImageViewCreateInfo view{};
            view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            view.image = image;
            view.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view.format = format_.format;
            view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView v = VK_NULL_HANDLE;
            if (VkResult vr = vkCreateImageView(device_, &view, nullptr, &v); vr != VK_SUCCESS) {
                return vk_fail("could not create a Vulkan image view", vr);
            }
            // Stored as soon as it exists, so that if a later step in the loop fails,
            // destroy_swapchain_images() still finds and frees it.
            views_.push_back(v);

            VkFramebufferCreateInfo fb{};
            fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fb.renderPass = render_pass_;
            fb.attachmentCount = 1;
            fb.pAttachments = &v;
            fb.width = extent.width;
            fb.height = extent.height;
            fb.layers = 1;
            VkFramebuffer f = VK_NULL_HANDLE;
            if (VkResult fr = vkCreateFramebuffer(device_, &fb, nullptr, &f); fr != VK_SUCCESS) {
                return vk_fail("could not create a Vulkan framebuffer", fr);
            }
            framebuffers_.push_back(f);

            // One for each image. views_, framebuffers_ and render_done_ grow together, so one
            // image index fits all three.
            VkSemaphore s = VK_NULL_HANDLE;
            if (auto sr = make_semaphore(s); !sr) return sr;
            render_done_.push_back(s);
        }
        if (vulkan_backend_) ImGui_ImplVulkan_SetMinImageCount(kMinImageCount);
        return {};
    }

    // Shared by the first start and by the restart in upload_fonts(). The backend builds its
    // pipeline for render_pass_, so the sample count and subpass given here must match that pass.
    Result<void> start_vulkan_backend() {
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = gpu_;
        info.Device = device_;
        info.QueueFamily = queue_family_;
        info.Queue = queue_;
        info.PipelineCache = VK_NULL_HANDLE;
        info.DescriptorPool = descriptor_pool_;
        info.Subpass = 0;
        info.MinImageCount = kMinImageCount;
        info.ImageCount = kImGuiBufferCount;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.Allocator = nullptr;
        info.CheckVkResultFn = check_backend_result;
        // Drops any failure left from earlier backend calls, so the check after the start reports
        // only what the start caused.
        g_backend_result = VK_SUCCESS;
        if (!ImGui_ImplVulkan_Init(&info, render_pass_)) return fail("the ImGui Vulkan backend did not start");
        // Set before the stored result is checked: the backend exists by now, and shutdown_imgui()
        // has to take it down even if this function goes on to fail.
        vulkan_backend_ = true;
        if (auto r = take_backend_result("the ImGui Vulkan backend did not start"); !r) return r;
        return upload_atlas();
    }

    // The font atlas goes up through a one-time command buffer.
    Result<void> upload_atlas() {
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = command_pool_;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateCommandBuffers(device_, &alloc, &cmd); r != VK_SUCCESS) {
            return vk_fail("could not allocate a Vulkan command buffer", r);
        }
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &begin);
        // Records the copy from a staging buffer into the font image. Recording is ended even when
        // this fails, and the submit below is then skipped.
        bool created = ImGui_ImplVulkan_CreateFontsTexture(cmd);
        VkResult r = vkEndCommandBuffer(cmd);
        if (r == VK_SUCCESS && created) {
            VkSubmitInfo submit{};
            submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &cmd;
            r = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
            // The command buffer and the staging buffer are freed right after, so the copy has to
            // be finished first. Waiting stalls the queue, which is acceptable because this runs
            // only when an atlas is loaded, not for each frame.
            if (r == VK_SUCCESS) r = vkQueueWaitIdle(queue_);
        }
        vkFreeCommandBuffers(device_, command_pool_, 1, &cmd);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        // A Vulkan error is reported first as it carries a code, then the backend's plain refusal,
        // and last an error that came only through the callback.
        if (r != VK_SUCCESS) return vk_fail("could not upload the font atlas", r);
        if (!created) return fail("could not upload the font atlas");
        return take_backend_result("could not upload the font atlas");
    }

    // Frees things in reverse order of creation where they depend on each other: whatever belongs
    // to the device goes before the device, the surface after the swapchain made for it, and the
    // instance last. The null tests let it run after a create() that stopped at any step.
    void destroy() {
        if (device_ != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(device_);
            destroy_swapchain_images();
            if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
            for (FrameSlot& slot : slots_) {
                if (slot.image_ready != VK_NULL_HANDLE) vkDestroySemaphore(device_, slot.image_ready, nullptr);
                if (slot.done != VK_NULL_HANDLE) vkDestroyFence(device_, slot.done, nullptr);
            }
            // Freeing the pool frees the slots' command buffers with it, so they are not released
            // one by one.
            if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, command_pool_, nullptr);
            if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
            if (descriptor_pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
            vkDestroyDevice(device_, nullptr);
        }
        if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
        if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
        device_ = VK_NULL_HANDLE;
        surface_ = VK_NULL_HANDLE;
        instance_ = VK_NULL_HANDLE;
    }

    // Borrowed: this class never destroys the window.
    GLFWwindow* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    // Physical devices belong to the instance, and queue_ below to the device, so neither has a
    // destroy call of its own.
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    VkSurfaceFormatKHR format_{};
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    std::array<FrameSlot, kFramesInFlight> slots_{};
    // The slot the next frame will use; it changes only after a successful submit.
    uint32_t slot_index_ = 0;

    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    int built_width_ = -1, built_height_ = -1;  // framebuffer size the swapchain was made for
    // One entry for each swapchain image in these three vectors, in the order the driver lists the
    // images.
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSemaphore> render_done_;
    // Set when acquiring or presenting reports that the swapchain no longer fits the window; the
    // next render() with a visible area then rebuilds it even if the size is unchanged.
    bool rebuild_ = false;

    bool glfw_backend_ = false;
    // True while the backend is started. It guards against shutting it down twice or before it has
    // begun.
    bool vulkan_backend_ = false;
};

}  // namespace

// Makes only the object; no Vulkan or GLFW call happens until its methods are called, so a missing
// driver shows up as an error from create() and not here.
std::unique_ptr<RendererBackend> make_vulkan_renderer() { return std::make_unique<VulkanRenderer>(); }

}  // namespace qv::window_detail
