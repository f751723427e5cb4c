// pads_sdl.cpp -- finding the gamepads SDL reports, and reading their events.
#include "platform/sdl/pads_sdl.h"

#include <SDL.h>

static_assert(pad_hat_left == SDL_HAT_LEFT && pad_hat_right == SDL_HAT_RIGHT,
              "the hat's bits are SDL's");

// What a pad holds as it is found counts at once, as if just pressed: in a
// browser the button pressed to show the pad to the page, say, or a
// direction held meanwhile.  Start does not: a hand-over asks for a press.
static void take_what_is_held(pad_set *pads, int device, SDL_Joystick *joystick, int place)
{
    const pad_layout &layout = pads->places[place].layout;
    if (SDL_JoystickNumAxes(joystick) > 0)
        pad_follow(pads, {pad_axis, device, 0, SDL_JoystickGetAxis(joystick, 0)});
    if (SDL_JoystickNumHats(joystick) > 0)
        pad_follow(pads, {pad_hat, device, 0, SDL_JoystickGetHat(joystick, 0)});
    for (int b = 0; b < SDL_JoystickNumButtons(joystick); b++)
        if (b != layout.start && SDL_JoystickGetButton(joystick, b))
            pad_follow(pads, {pad_button_down, device, b, 0});
}

bool look_for_pads(pad_search *search, pad_set *pads, uint32_t now)
{
    bool found = false;
    if (search->started && static_cast<int32_t>(now - search->next_ms) < 0)
        return found;
    if (!search->started) {
        search->started = true;
        search->failed = !start_pad_devices();
    }
    search->next_ms = now + pad_look_ms;
    if (search->failed)
        return found;

    int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices && device < 32; device++) {
        uint32_t bit = uint32_t{1} << device;
        if (search->looked_at & bit)
            continue;
        // A browser may list a place whose pad is gone: it is looked at
        // again next time.
        SDL_Joystick *joystick = SDL_JoystickOpen(device);
        if (!joystick)
            continue;
        search->looked_at |= bit;
        int place =
            add_pad(pads, device, SDL_JoystickNumButtons(joystick), standard_pad_layout(device));
        if (place >= 0) {
            take_what_is_held(pads, device, joystick, place);
            found = true;
        } else {
            SDL_JoystickClose(joystick); // no buttons, or two pads play already
        }
    }
    return found;
}

bool pad_input_of(const SDL_Event &event, pad_input *in)
{
    switch (event.type) {
    case SDL_JOYAXISMOTION:
        *in = {pad_axis, event.jaxis.which, event.jaxis.axis, event.jaxis.value};
        return true;
    case SDL_JOYHATMOTION:
        *in = {pad_hat, event.jhat.which, event.jhat.hat, event.jhat.value};
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        *in = {event.type == SDL_JOYBUTTONDOWN ? pad_button_down : pad_button_up,
               event.jbutton.which, event.jbutton.button, 0};
        return true;
    default:
        return false;
    }
}
