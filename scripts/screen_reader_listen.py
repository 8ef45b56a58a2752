"""The listening half of screen-reader-check.sh: an AT-SPI client, as a screen reader is one."""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

SHOWN_ROLES = ('push button', 'text', 'dialog', 'alert')


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and 'Demonstratuin' in (app.name or ''):
            return app
    return None


def walk(node, depth=0):
    try:
        role, name = node.getRoleName(), node.name
        focusable = node.getState().contains(pyatspi.STATE_FOCUSABLE)
    except Exception:  # a window closing under us
        return
    if role in SHOWN_ROLES:
        print('%s%s "%s"%s' % ('  ' * depth, role, name, ' (focusable)' if focusable else ''))
    for child in node:
        if child is not None:
            walk(child, depth + 1)


def on_event(event):
    if event.type.startswith('object:state-changed:focused') and not event.detail1:
        return
    try:
        source = '%s "%s"' % (event.source.getRoleName(), event.source.name)
        extra = ''
        if 'description' in event.type:
            extra = ' description=%r' % event.source.description
        elif isinstance(event.any_data, str):
            extra = ' %r' % event.any_data
    except Exception:
        source, extra = '?', ''
    print('event', event.type, source + extra)
    sys.stdout.flush()


def keys(*names):
    subprocess.run(['xdotool', 'key', '--delay', '60', *names], check=True)


STEPS = [
    lambda: (print('== main window'), walk(program()), keys('Tab', 'Tab', 'Tab', 'space')),
    lambda: (print('== Conductivity before H-filter'), walk(program()),
             subprocess.run(['xdotool', 'type', '--delay', '40', '9.2'], check=True),
             keys('Tab', 'Tab', 'Tab', 'Tab', 'space'),          # Save pH
             keys(*['Tab'] * 8), keys('space')),                 # Run
    lambda: keys('space'),                                       # Run again: the same result
    lambda: keys('alt+c'),                                       # "&Close"
]


def step():
    if not STEPS:
        pyatspi.Registry.stop()
        return False
    STEPS.pop(0)()
    sys.stdout.flush()
    return True


for kind in ('object:property-change:accessible-description', 'object:text-changed',
             'object:state-changed:focused', 'window:activate', 'window:deactivate'):
    pyatspi.Registry.registerEventListener(on_event, kind)
GLib.timeout_add(2500, step)
pyatspi.Registry.start()
