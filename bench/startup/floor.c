/* The floor of this architecture: a minimal GTK + WebKitGTK program that
 * loads a trivial page from a custom scheme and reports its first
 * contentful paint exactly as the app does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* The only page this program serves, whatever path is asked for; the length passed on is sizeof
   minus one, so the closing NUL is not sent. */
static const char kPage[] =
    "<!doctype html><html><head><title>Floor</title></head>"
    "<body><h1>Hello</h1></body></html>";

/* Resolves to the first contentful paint as epoch milliseconds (timeOrigin plus startTime), which
   is the same scale as the load-start line. A paint already recorded resolves at once; otherwise
   the buffered observer waits for it. */
static const char kFirstPaint[] =
    "return new Promise((resolve) => {"
    "  const at = (e) => resolve(performance.timeOrigin + e.startTime);"
    "  const seen = performance.getEntriesByName('first-contentful-paint')[0];"
    "  if (seen) return at(seen);"
    "  new PerformanceObserver((list) => {"
    "    const e = list.getEntriesByName('first-contentful-paint')[0];"
    "    if (e) at(e);"
    "  }).observe({ type: 'paint', buffered: true });"
    "});";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  /* With no destroy function, the stream reads straight from the static page and never frees it. */
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  /* The request keeps its own reference to the stream, so this one can be dropped. */
  g_object_unref(stream);
}

static void painted(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  /* A failed or rejected call gives no value and prints nothing. */
  if (!value) return;
  g_print("first-paint %.3f\n", jsc_value_to_double(value));
  g_object_unref(value);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  /* Only the finished load asks for the paint; the started and committed events pass through. */
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, kFirstPaint, -1, NULL, NULL, NULL, NULL,
                                                 painted, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  /* Same size as the app's main window, so the paint covers the same area. */
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  /* Wall-clock microseconds turned into milliseconds, on the same epoch as the page's timeOrigin. */
  g_print("load-start %.3f\n", (double)g_get_real_time() / 1000.0);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
