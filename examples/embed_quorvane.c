/* A host program in C that places the control as a container does: it creates Ostrel.Quorvane
 * by its ProgID through the registry, gives it a site for its message boxes, connects to its
 * change notices, initialises it new, puts a file name, calls four members by name and runs
 * the thread's event loop until the control has nothing left to do.
 *
 *   embed_quorvane_c FILE */
#include <ostrel/c/ostrel.h>
#include <stdio.h>
#include <string.h>

/* UTF-8 and UTF-16. A byte that is not part of valid UTF-8 becomes the lone surrogate
 * U+DC80 to U+DCFF, as file names that are not UTF-8 do in the runtime, and comes back as it
 * was; a lone surrogate of any other kind is written as U+FFFD. */
static size_t utf16_from_utf8(const char* text, OLECHAR* out, size_t capacity) {
  /* Unsigned bytes keep the comparisons below true for values from 0x80 up, which a signed char
     would make negative. */
  const unsigned char* in = (const unsigned char*)text;
  size_t n = 0;
  /* Each pass may write two units and the terminator needs a third, so the loop stops while that
     room is left. Longer input is cut there without an error. */
  while (*in && n + 2 < capacity) {
    /* Continuation bytes and the leads 0xC0 and 0xC1 get length 0, which marks the byte as
       invalid. */
    unsigned c = in[0], length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    unsigned long code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 7;
    for (unsigned i = 1; i < length; ++i) {
      /* Setting length to 0 also ends the loop. The closing NUL is not a continuation byte, so a
         sequence cut short by the end of the text never reads past it. */
      if ((in[i] & 0xC0) != 0x80) length = 0;
      if (length) code = code << 6 | (in[i] & 0x3F);
    }
    /* Well-formed bits are not enough: overlong forms, encoded surrogates and values above
       0x10FFFF are refused too. E0 80 AF decodes to 0x2F, below 0x800, so it is taken as invalid. */
    if (length == 0 || (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      /* Only one byte is consumed, so the bytes after it are tried afresh as the start of a
         character. 0xFF becomes 0xDCFF. */
      out[n++] = (OLECHAR)(0xDC00 | in[0]);
      in += 1;
      continue;
    }
    if (code >= 0x10000) {
      /* For U+1F600 the remainder is 0xF600: its upper bits, 0x3D, give 0xD83D, and its lower ten,
         0x200, give 0xDE00. */
      out[n++] = (OLECHAR)(0xD800 | ((code - 0x10000) >> 10));
      out[n++] = (OLECHAR)(0xDC00 | ((code - 0x10000) & 0x3FF));
    } else {
      out[n++] = (OLECHAR)code;
    }
    in += length;
  }
  out[n] = 0;
  return n;
}

static void print_utf16(const OLECHAR* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned long code = text[i];
    /* A high surrogate counts as half of a pair only when a low one follows within the length;
       otherwise it falls to the replacement case below. */
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      /* The increment consumes the low half, so the loop does not visit it again. 0xD83D 0xDE00
         comes back as 0x1F600. */
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (code >= 0xDC80 && code <= 0xDCFF) {
      /* The low eight bits are the original byte, written raw: 0xDCE9 gives E9. The continue keeps
         it from being encoded as a character. */
      putchar((int)(code & 0xFF));
      continue;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      putchar((int)code);
    } else if (code < 0x800) {
      putchar((int)(0xC0 | code >> 6));
      putchar((int)(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      /* U+20AC takes this branch and comes out as E2 82 AC. */
      putchar((int)(0xE0 | code >> 12));
      putchar((int)(0x80 | (code >> 6 & 0x3F)));
      putchar((int)(0x80 | (code & 0x3F)));
    } else {
      putchar((int)(0xF0 | code >> 18));
      putchar((int)(0x80 | (code >> 12 & 0x3F)));
      putchar((int)(0x80 | (code >> 6 & 0x3F)));
      putchar((int)(0x80 | (code & 0x3F)));
    }
  }
}

/* Uses the length stored with the string rather than looking for a terminator; a null BSTR prints
   as empty. */
static void print_bstr(BSTR text) {
  print_utf16(text, text ? SysStringLen(text) : 0);
}

/* One object that is both the site and the change-notice sink: two interfaces, each a table
 * pointer of its own, one count. Both tables share the IUnknown behaviour below. */
typedef struct Container {
  IOstrelSite site;
  IPropertyNotifySink sink;
  /* Covers main's own hold plus the references taken through either interface. It starts at 1 and
     must be back at 1 when main ends. */
  ULONG references;
} Container;

static Container* container_of_site(IOstrelSite* site) {
  return (Container*)((char*)site - offsetof(Container, site));
}

/* The sink is not the first member, so its address has to be moved back by its offset; a plain
   cast would read the structure from the wrong place. */
static Container* container_of_sink(IPropertyNotifySink* sink) {
  return (Container*)((char*)sink - offsetof(Container, sink));
}

/* IUnknown is answered with the site's address whichever interface was asked, because COM
   identifies an object by that one pointer. Success adds a reference the caller must release;
   failure leaves a null pointer and the count unchanged. */
static HRESULT container_query(Container* self, const IID* riid, void** object) {
  if (!memcmp(riid, &IID_IUnknown, sizeof(IID)) || !memcmp(riid, &IID_IOstrelSite, sizeof(IID))) {
    *object = &self->site;
  } else if (!memcmp(riid, &IID_IPropertyNotifySink, sizeof(IID))) {
    *object = &self->sink;
  } else {
    *object = NULL;
    return E_NOINTERFACE;
  }
  ++self->references;
  return S_OK;
}

static HRESULT site_query(IOstrelSite* self, const IID* riid, void** object) {
  return container_query(container_of_site(self), riid, object);
}
static ULONG site_add_ref(IOstrelSite* self) {
  return ++container_of_site(self)->references;
}
static ULONG site_release(IOstrelSite* self) {
  return --container_of_site(self)->references; /* lives on the stack of main */
}
static HRESULT site_show_message(IOstrelSite* self, BSTR caption, BSTR prompt) {
  (void)self;
  fputs("[", stdout);
  print_bstr(caption);
  fputs("] ", stdout);
  print_bstr(prompt);
  fputs("\n", stdout);
  return S_OK;
}
/* Fills both extent slots of the table. It checks the sign but keeps no size. */
static HRESULT site_set_extent(IOstrelSite* self, FLOAT twips) {
  (void)self;
  return twips >= 0 ? S_OK : E_INVALIDARG;
}

static HRESULT sink_query(IPropertyNotifySink* self, const IID* riid, void** object) {
  return container_query(container_of_sink(self), riid, object);
}
static ULONG sink_add_ref(IPropertyNotifySink* self) {
  return ++container_of_sink(self)->references;
}
static ULONG sink_release(IPropertyNotifySink* self) {
  return --container_of_sink(self)->references;
}
static HRESULT sink_on_changed(IPropertyNotifySink* self, DISPID id) {
  (void)self;
  printf("changed 0x%08X\n", (unsigned)id);
  return S_OK;
}
/* S_OK lets the change go ahead; S_FALSE would refuse it. */
static HRESULT sink_on_request_edit(IPropertyNotifySink* self, DISPID id) {
  (void)self;
  (void)id;
  return S_OK;
}

/* Entries are matched by position, so their order must follow the slots of the interface's table. */
static const IOstrelSiteVtbl site_table = {site_query,        site_add_ref,    site_release,
                                           site_show_message, site_set_extent, site_set_extent};
static const IPropertyNotifySinkVtbl sink_table = {sink_query, sink_add_ref, sink_release,
                                                   sink_on_changed, sink_on_request_edit};

/* A late-bound call by name; a put passes `argument`. */
static HRESULT invoke(IDispatch* control, const char* name, WORD kind, VARIANT* argument,
                      VARIANT* result) {
  OLECHAR text[64];
  utf16_from_utf8(name, text, 64);
  LPOLESTR names[1] = {text};
  DISPID id;
  HRESULT status = control->lpVtbl->GetIDsOfNames(control, &IID_NULL, names, 1, 0, &id);
  if (FAILED(status)) return status;
  /* Automation requires the new value of a property put to be a named argument with this
     identifier. The parameters only point at the caller's variant, which the caller still has to
     clear. */
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params = {NULL, NULL, 0, 0};
  if (argument) params = (DISPPARAMS){argument, &put_id, 1, 1};
  EXCEPINFO error;
  /* Zeroed so that the three strings are null when Invoke fills in nothing; SysFreeString accepts
     null. */
  memset(&error, 0, sizeof error);
  status = control->lpVtbl->Invoke(control, id, &IID_NULL, 0, kind, &params, result, &error, NULL);
  if (status == DISP_E_EXCEPTION) {
    printf("%s failed: ", name);
    print_bstr(error.bstrDescription);
    printf("\n");
    /* The member's own error code replaces the general exception status. When it is zero,
       DISP_E_EXCEPTION is returned instead. */
    if (error.scode) status = error.scode;
  }
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(error.bstrHelpFile);
  return status;
}

static void print_result(const char* name, const VARIANT* result) {
  printf("%s: ", name);
  switch (result->vt) {
    case VT_EMPTY:
      printf("Empty");
      break;
    case VT_BOOL:
      printf("%s", result->boolVal ? "True" : "False");
      break;
    case VT_I4:
      printf("%ld", (long)result->lVal);
      break;
    case VT_R8:
      printf("%.0f", result->dblVal);
      break;
    case VT_BSTR:
      print_bstr(result->bstrVal);
      break;
    default:
      printf("(variant type %u)", (unsigned)result->vt);
  }
  printf("\n");
}

/* A failed put or call does not stop the run: the remaining members are still called, and the
   result is 1 if anything failed. */
static int drive(IDispatch* control, const char* file) {
  static const char* const members[] = {"FileExist", "FName", "ShowSizeFile", "FileBt"};
  OLECHAR path[4096];
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  /* The conversion runs while the arguments are evaluated, so path is filled and its length known
     before the allocation copies it. */
  argument.bstrVal = SysAllocStringLen(path, (UINT)utf16_from_utf8(file, path, 4096));
  HRESULT status = invoke(control, "FileName", DISPATCH_PROPERTYPUT, &argument, NULL);
  VariantClear(&argument);
  int failed = FAILED(status);
  for (size_t i = 0; i < sizeof members / sizeof members[0]; ++i) {
    VARIANT result;
    /* Starts out empty, so the clear below is valid even when the call failed and stored nothing. */
    VariantInit(&result);
    status = invoke(control, members[i], DISPATCH_METHOD, NULL, &result);
    if (FAILED(status)) {
      printf("%s failed: 0x%08X\n", members[i], (unsigned)status);
      failed = 1;
    } else {
      print_result(members[i], &result);
    }
    VariantClear(&result);
  }
  return failed;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: embed_quorvane_c FILE\n");
    return 2;
  }
  CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  Container container = {{&site_table}, {&sink_table}, 1};
  static const OLECHAR progid[] = u"Ostrel.Quorvane";
  CLSID clsid;
  IDispatch* control = NULL;
  HRESULT status = CLSIDFromProgID(progid, &clsid);
  if (SUCCEEDED(status))
    status = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void**)&control);
  if (FAILED(status)) {
    fprintf(stderr, "cannot create Ostrel.Quorvane: 0x%08X\n", (unsigned)status);
    return 1;
  }

  /* Stays null when the control lacks this interface, and the clean-up then skips it. The site is
     set before drive so that message boxes raised by the members reach it. */
  IOstrelControl* side = NULL;
  if (SUCCEEDED(control->lpVtbl->QueryInterface(control, &IID_IOstrelControl, (void**)&side)))
    side->lpVtbl->SetSite(side, &container.site);
  IConnectionPointContainer* points = NULL;
  IConnectionPoint* notices = NULL;
  DWORD cookie = 0;
  if (SUCCEEDED(control->lpVtbl->QueryInterface(control, &IID_IConnectionPointContainer,
                                                (void**)&points))) {
    if (SUCCEEDED(points->lpVtbl->FindConnectionPoint(points, &IID_IPropertyNotifySink, &notices)))
      notices->lpVtbl->Advise(notices, (IUnknown*)&container.sink, &cookie);
    /* The container interface is needed only for the lookup; notices holds its own reference until
       the connection is undone. */
    points->lpVtbl->Release(points);
  }
  IPersistPropertyBag* persistence = NULL;
  if (SUCCEEDED(control->lpVtbl->QueryInterface(control, &IID_IPersistPropertyBag,
                                                (void**)&persistence))) {
    /* Initialising sets up a new object's state, so it comes before drive puts FileName. */
    persistence->lpVtbl->InitNew(persistence);
    persistence->lpVtbl->Release(persistence);
  }

  const int failed = drive(control, argv[1]);
  printf("idle: %d\n", OstrelLoopRunUntilIdle(10000));

  /* Both links are cut before the control is released, so that it gives back its references to a
     container that lives on this stack. */
  if (notices) {
    notices->lpVtbl->Unadvise(notices, cookie);
    notices->lpVtbl->Release(notices);
  }
  if (side) {
    side->lpVtbl->SetSite(side, NULL);
    side->lpVtbl->Release(side);
  }
  control->lpVtbl->Release(control);
  CoUninitialize();
  /* Checked last, once the control has had every chance to let go. A count of 3 reports 2 kept
     references, and the exit status is 1 even if all members succeeded. */
  if (container.references != 1) {
    fprintf(stderr, "the control kept %lu references to its container\n",
            (unsigned long)container.references - 1);
    return 1;
  }
  return failed;
}
